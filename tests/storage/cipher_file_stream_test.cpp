/*
 * Tests CipherFileStream against the raw bytes on disk, which are compared with a keystream
 * computed separately through CipherBytes. The rule behind most expectations is that keystream and
 * file position are two separate things: the keystream moves on by the count a caller asks for,
 * however much reached the file, and Seek leaves it alone. Restart sets both back to the start.
 * Each test gets a temporary folder, made in SetUp and removed with its contents in TearDown.
 */
#include "storage/cipher_file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::uint8_t kKey[] = {'K', 'e', 'y'};

// Enciphers zeros: the cipher XORs its keystream into the data, and 0 ^ k is k, so the buffer ends
// up holding the keystream itself. The context is fresh on each call, so the result starts at
// keystream byte 0.
Bytes Keystream(std::size_t count) {
  CipherContext context;
  InitCipher(kKey, sizeof kKey, context);
  Bytes out(count, 0);
  CipherBytes(context, out.data(), static_cast<std::ptrdiff_t>(count));
  return out;
}

// Gives 3, 10, 17 and so on, wrapping at 256: n = 36 gives 255 and n = 37 gives 262 - 256 = 6. As
// 7 is odd, 256 neighbouring bytes are all different, so data shifted by a few bytes does not
// compare equal.
Bytes Plain(std::size_t count) {
  Bytes out(count);
  for (std::size_t n = 0; n < count; ++n) out[n] = static_cast<std::uint8_t>(n * 7 + 3);
  return out;
}

// Enciphers or deciphers by hand, with b as the keystream and offset as the keystream byte that
// meets a[0]. Nothing checks the range, so b must hold at least offset + a.size() bytes.
Bytes Xor(Bytes a, const Bytes& b, std::size_t offset = 0) {
  for (std::size_t n = 0; n < a.size(); ++n) a[n] ^= b[offset + n];
  return a;
}

// Lets a test look at how far the keystream has moved.
class InspectableStream : public CipherFileStream {
 public:
  using CipherFileStream::CipherFileStream;
  // Index counts the bytes the cipher has gone through, including those that a short read or write
  // never moved, so it can run ahead of the file position.
  std::uint32_t KeystreamPosition() { return Context().Index; }
};

class CipherFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it picked over the six X characters, so the pattern has to be a
    // modifiable string and is the folder's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-cfs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary ofstream is destroyed at the end of the statement, which flushes and closes the
  // file before a test opens it again.
  static void PutFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
};

TEST_F(CipherFileStreamTest, WritingInOneCallOrInPiecesGivesTheSameEncipheredFile) {
  const Bytes plain = Plain(70000);  // more than the stream's internal buffer
  const std::string whole = PathOf("whole.kvl"), pieces = PathOf("pieces.kvl");
  {
    CipherFileStream out(whole, fmCreate, kKey, sizeof kKey);
    EXPECT_EQ(out.Write(plain.data(), plain.size()), plain.size());
  }
  {
    CipherFileStream out(pieces, fmCreate, kKey, sizeof kKey);
    // Neighbouring cuts give writes of 1, 3, 46, 61390 and 8560 bytes, together 70000. The
    // keystream has to carry on across each border for the two files to match.
    const std::size_t cuts[] = {0, 1, 4, 50, 61440, 70000};
    for (std::size_t n = 1; n < std::size(cuts); ++n) {
      const std::size_t length = cuts[n] - cuts[n - 1];
      EXPECT_EQ(out.Write(plain.data() + cuts[n - 1], length), length);
    }
    EXPECT_EQ(out.Position(), 70000);
  }
  EXPECT_EQ(FileBytes(whole), Xor(plain, Keystream(plain.size())));
  EXPECT_EQ(FileBytes(pieces), FileBytes(whole));
}

TEST_F(CipherFileStreamTest, ReadingInOneCallOrInPiecesGivesThePlainBytes) {
  const Bytes plain = Plain(5000);
  const std::string path = PathOf("v.kvl");
  PutFile(path, Xor(plain, Keystream(plain.size())));

  Bytes whole(plain.size());
  CipherFileStream one(path, fmOpenRead, kKey, sizeof kKey);
  EXPECT_EQ(one.Read(whole.data(), whole.size()), whole.size());
  EXPECT_EQ(whole, plain);

  Bytes pieces(plain.size());
  CipherFileStream several(path, fmOpenRead, kKey, sizeof kKey);
  // The steps run 1, 4, 13, 40, 121, 364, 96 and so on: 364 * 3 = 1092, which is 95 modulo 997,
  // plus 1. The step never becomes 0, so the loop always advances. The last piece is cut to what
  // is left, while pos may pass the end and stop the loop.
  for (std::size_t pos = 0, step = 1; pos < pieces.size(); pos += step, step = step * 3 % 997 + 1) {
    const std::size_t length = std::min(step, pieces.size() - pos);
    EXPECT_EQ(several.Read(pieces.data() + pos, length), length);
  }
  EXPECT_EQ(pieces, plain);
}

TEST_F(CipherFileStreamTest, SeekingBackDoesNotMoveTheKeystream) {
  // The vault's length field: written last, at offset 0, with keystream bytes N..N+3.
  const Bytes body = Plain(100), field = {0x11, 0x22, 0x33, 0x44};
  const std::string path = PathOf("v.kvl");
  {
    CipherFileStream out(path, fmCreate, kKey, sizeof kKey);
    out.Write(body.data(), body.size());
    EXPECT_EQ(out.Seek(0, SeekOrigin::Begin), 0);
    out.Write(field.data(), field.size());
    EXPECT_EQ(out.Position(), 4);
  }
  const Bytes file = FileBytes(path);
  ASSERT_EQ(file.size(), 100u);
  // 100 bytes went to the body and 4 to the field, so the field at offset 0 carries keystream
  // bytes 100 to 103. Bytes 4 to 99 of the file still carry the keystream bytes of their own
  // offsets.
  const Bytes stream = Keystream(104);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Xor(field, stream, 100));
  EXPECT_EQ(Bytes(file.begin() + 4, file.end()), Xor(Bytes(body.begin() + 4, body.end()), stream, 4));

  // Reading from the start yields noise in the first four bytes and the body after them.
  CipherFileStream in(path, fmOpenRead, kKey, sizeof kKey);
  // A reader starting at offset 0 applies keystream bytes 0 to 3 to a field enciphered with 100 to
  // 103, so the field does not come back. From offset 4 on, both sides use the same keystream
  // bytes and the body is restored.
  Bytes head(4), rest(96);
  in.Read(head.data(), 4);
  in.Read(rest.data(), 96);
  EXPECT_NE(head, field);
  EXPECT_EQ(rest, Bytes(body.begin() + 4, body.end()));
}

TEST_F(CipherFileStreamTest, ShortReadAtTheEndStillAdvancesTheKeystreamByTheRequestedCount) {
  const std::string path = PathOf("v.kvl");
  const Bytes file = Plain(10);
  PutFile(path, file);
  InspectableStream in(path, fmOpenRead, kKey, sizeof kKey);
  Bytes buffer(16);
  EXPECT_EQ(in.Read(buffer.data(), 16), 10u);
  // Reaching the end of the file is no error: only the count of 10 tells that fewer than the 16
  // requested bytes came.
  EXPECT_EQ(in.LastError(), 0);
  EXPECT_EQ(in.KeystreamPosition(), 16u);
  // The next bytes read are deciphered with keystream bytes 16.., not 10..
  in.Seek(0, SeekOrigin::Begin);
  Bytes again(4);
  EXPECT_EQ(in.Read(again.data(), 4), 4u);
  // Bytes 16 to 19 of the keystream are needed, hence a run of 20 with offset 16.
  EXPECT_EQ(again, Xor(Bytes(file.begin(), file.begin() + 4), Keystream(20), 16));
}

TEST_F(CipherFileStreamTest, WriteLeavesTheCallersBufferUnchanged) {
  const Bytes plain = Plain(300);
  Bytes buffer = plain;
  CipherFileStream out(PathOf("v.kvl"), fmCreate, kKey, sizeof kKey);
  out.Write(buffer.data(), buffer.size());
  // The buffer is handed over twice, as a caller may do; enciphering in place would leave cipher
  // text in it after the first call.
  out.Write(buffer.data(), 7);
  EXPECT_EQ(buffer, plain);
}

TEST_F(CipherFileStreamTest, RestartBringsTheKeystreamAndPositionBackToTheStart) {
  const Bytes plain = Plain(50);
  const std::string path = PathOf("v.kvl");
  CipherFileStream out(path, fmCreate, kKey, sizeof kKey);
  out.Write(plain.data(), plain.size());
  out.Restart(kKey, sizeof kKey);
  EXPECT_EQ(out.Position(), 0);
  // These ten bytes meet keystream bytes 0 to 9 again and so reproduce what the file already held.
  // Had only the position gone back, they would be enciphered with bytes 50 to 59. The file keeps
  // its 50 bytes, so Restart does not truncate it.
  out.Write(plain.data(), 10);
  out.Close();
  EXPECT_EQ(FileBytes(path), Xor(plain, Keystream(50)));
}

TEST_F(CipherFileStreamTest, CreateTruncatesAnExistingFileAndNewFilesAreOwnerOnly) {
  const std::string existing = PathOf("old.kvl"), fresh = PathOf("new.kvl");
  PutFile(existing, Plain(1000));
  CipherFileStream(existing, fmCreate, kKey, sizeof kKey).Close();
  EXPECT_TRUE(FileBytes(existing).empty());

  CipherFileStream(fresh, fmCreate, kKey, sizeof kKey).Close();
  struct stat info;
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CipherFileStreamTest, OpenFailuresNameTheFileAndTheSystemsReason) {
  const std::string missing = PathOf("missing.kvl");
  const std::string noFolder = PathOf("no-such-folder/v.kvl");
  try {
    CipherFileStream(missing, fmOpenRead, kKey, sizeof kKey);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    CipherFileStream(noFolder, fmCreate, kKey, sizeof kKey);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + noFolder + "\". No such file or directory");
  }
  if (::geteuid() != 0) {  // root reads anything
    const std::string locked = PathOf("locked.kvl");
    PutFile(locked, Plain(10));
    ::chmod(locked.c_str(), 0);
    EXPECT_THROW(
        {
          try {
            CipherFileStream(locked, fmOpenRead, kKey, sizeof kKey);
          } catch (const EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos);
            // Thrown on so that the surrounding EXPECT_THROW still sees the exception after its
            // text has been checked.
            throw;
          }
        },
        EFOpenError);
  }
}

TEST_F(CipherFileStreamTest, FullDiskSurfacesAsAShortCountWithTheReason) {
  // On Linux this device refuses each write with ENOSPC, which gives a full disk without filling
  // one.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  InspectableStream out(fd, "/dev/full", kKey, sizeof kKey);
  const Bytes plain = Plain(100);
  EXPECT_EQ(out.Write(plain.data(), plain.size()), 0u);
  EXPECT_EQ(out.LastError(), ENOSPC);
  // Nothing was written, yet all 100 bytes were enciphered, so the keystream has moved past them.
  // Write reports the failure through its count and LastError, whereas WriteBuffer throws.
  EXPECT_EQ(out.KeystreamPosition(), 100u);
  EXPECT_THROW(out.WriteBuffer(plain.data(), plain.size()), EWriteError);
}

TEST_F(CipherFileStreamTest, PartialWriteReportsWhatReachedTheFileAndKeepsTheKeystreamInStep) {
  // A file size limit cuts the write short part way, as a disk filling up would.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the write
  // fail with EFBIG instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards.
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string path = PathOf("v.kvl");
  const Bytes plain = Plain(70000);
  // The results are kept here and checked once the limit and the handler are restored, because the
  // limit holds for the whole process and would also hit a test log written to a file.
  std::size_t written;
  int error;
  std::uint32_t advanced;
  {
    InspectableStream out(path, fmCreate, kKey, sizeof kKey);
    written = out.Write(plain.data(), plain.size());
    error = out.LastError();
    advanced = out.KeystreamPosition();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(advanced, 70000u);
  // The 100 bytes that fitted are proper cipher text from the start of the keystream, although the
  // keystream itself went on to 70000.
  EXPECT_EQ(FileBytes(path), Xor(Bytes(plain.begin(), plain.begin() + 100), Keystream(100)));
}

TEST_F(CipherFileStreamTest, AdoptedDescriptorIsWrittenAndClosedByTheStream) {
  const std::string path = PathOf("adopted.kvl");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const Bytes plain = Plain(64);
  {
    CipherFileStream out(fd, path, kKey, sizeof kKey);
    out.Write(plain.data(), plain.size());
    out.Sync();
    out.Close();
    out.Close();  // a second close does nothing
  }
  // This has to come before the next open, which may be given the same descriptor number and would
  // make it look open.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
  CipherFileStream in(path, fmOpenRead, kKey, sizeof kKey);
  Bytes back(64);
  in.ReadBuffer(back.data(), back.size());
  EXPECT_EQ(back, plain);
}

}  // namespace
}  // namespace kelvane

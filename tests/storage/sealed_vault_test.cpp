/*
 * Checks the sealed vault format by setting the program's code against a second reader and writer
 * built straight on libsodium. Files from the reference writer go into the program's open
 * functions, and files from the program go into the reference reader, so an error shared by the
 * program's own two sides would still show. The failure tests start from one valid four-chunk
 * file, damage it or reseal it with odd tags, and check the exception, its text and whether a key
 * was derived. Derivations are counted through a static counter, so those tests compare it before
 * and after a call, not with fixed totals.
 */
#include "storage/sealed_vault.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cheapest parameters libsodium allows, so that each derivation takes microseconds.
const KdfParameters kTinyKdf{1, crypto_pwhash_MEMLIMIT_MIN};
// One full chunk as stored: 65536 bytes of plaintext plus the 17 that secretstream adds, an
// encrypted tag byte in front and a 16-byte authenticator behind.
constexpr std::size_t kFullChunk = 65536 + 17;

// The pattern i * 7 repeats every 256 bytes, so by itself it would make all full chunks identical.
// Adding i >> 16 shifts each chunk by its index: byte 0 is 0 and byte 65536 is 1. Chunks that are
// swapped or repeated therefore change the result.
Bytes Plaintext(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
  return bytes;
}

// The span borrows the string's buffer, so the string must outlive it. A temporary passed inside a
// single expression lasts long enough.
std::span<const std::uint8_t> View(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Copies into a plain vector so that the result can be compared with the expected plaintext.
Bytes ToBytes(const WipedBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// --- A small reference of the format made of direct libsodium calls ------------------------------

std::array<std::uint8_t, 32> ReferenceKey(std::string password, const std::uint8_t* salt, std::uint32_t ops,
                                          std::uint64_t mem) {
  // Only ASCII a-z is raised to upper case, on this function's own copy. Bytes from 0x80 up pass
  // unchanged, which makes accented letters case-sensitive in the key.
  for (char& c : password) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::array<std::uint8_t, 32> key{};
  // An ASSERT macro needs a function returning void, so a failed derivation is recorded here and
  // the test runs on.
  EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt, ops, mem,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  return key;
}

// The defaults equal kTinyKdf, which the size test relies on when it compares the opened key's
// parameters. The remaining fields produce streams that authenticate correctly but carry unusual
// tags.
struct ReferenceOptions {
  std::uint32_t ops = 1;
  std::uint64_t mem = crypto_pwhash_MEMLIMIT_MIN;
  // Which chunk (from 0) carries FINAL; none for a stream without it.
  std::optional<std::size_t> finalChunk;  // default: the last
  // Takes precedence over finalChunk: when set, no chunk gets FINAL. Leaving finalChunk unset
  // means the last chunk, not a stream without FINAL.
  bool noFinal = false;
  std::optional<std::size_t> pushTagChunk;  // a chunk tagged PUSH instead of MESSAGE
};

// Builds the 72-byte header first, then appends the chunks. The header holds the mark and version
// in bytes 0-15, the derivation id at 16, zeros at 17-19, passes at 20, memory at 24, salt at 32
// and the stream header at 48. Salt and stream header are random, so two calls with equal
// arguments give different files.
std::string ReferenceSeal(const std::string& password, const Bytes& plaintext, const ReferenceOptions& options = {}) {
  std::string file(72, '\0');
  auto* header = reinterpret_cast<std::uint8_t*>(file.data());
  // The literal holds a NUL, so the length is given explicitly: 14 letters and signs, the NUL, and
  // the version byte 1 at offset 15.
  std::memcpy(header, "KELVANE-SEALED\0\1", 16);
  header[16] = 2;
  for (int i = 0; i < 4; ++i) header[20 + i] = static_cast<std::uint8_t>(options.ops >> (8 * i));
  for (int i = 0; i < 8; ++i) header[24 + i] = static_cast<std::uint8_t>(options.mem >> (8 * i));
  randombytes_buf(header + 32, 16);
  const auto key = ReferenceKey(password, header + 32, options.ops, options.mem);
  crypto_secretstream_xchacha20poly1305_state state;
  // Writes the random 24-byte stream header into bytes 48-71, which completes the header.
  crypto_secretstream_xchacha20poly1305_init_push(&state, header + 48, key.data());
  // Must come after init_push, because the first chunk authenticates all 72 bytes including the
  // stream header. Being a copy, it is unaffected when append moves the file's buffer.
  const Bytes headerCopy(header, header + 72);

  // Rounds up, with one chunk kept for empty input so that there is something to carry FINAL. For
  // 65537 bytes this gives 2 chunks, of 65536 and 1; for exactly 65536 it gives 1, with no empty
  // chunk after it.
  const std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + 65535) / 65536;
  const std::size_t finalChunk = options.finalChunk.value_or(chunks - 1);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t begin = i * 65536;
    const std::size_t size = std::min<std::size_t>(65536, plaintext.size() - begin);
    unsigned char tag = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    if (!options.noFinal && i == finalChunk) tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    // Comes after the FINAL choice, so PUSH wins if both name the same chunk. An unset option
    // never equals an index.
    if (options.pushTagChunk == i) tag = crypto_secretstream_xchacha20poly1305_TAG_PUSH;
    Bytes sealed(size + 17);
    unsigned long long sealedSize = 0;
    // Only the first chunk carries the header as associated data. Secretstream chains its state
    // from chunk to chunk, so later chunks depend on the first without repeating it.
    crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), &sealedSize, plaintext.data() + begin, size,
                                               i == 0 ? headerCopy.data() : nullptr, i == 0 ? 72 : 0, tag);
    file.append(reinterpret_cast<const char*>(sealed.data()), sealedSize);
  }
  return file;
}

// The plaintext of a sealed file, or nullopt when any check fails.
std::optional<Bytes> ReferenceOpen(const std::string& password, const std::string& file) {
  // The shortest valid file is 89 bytes: the header and one empty chunk. The 20 compared bytes
  // cover the mark, version 1, derivation id 2 and the three zero bytes after it.
  if (file.size() < 72 + 17 || std::memcmp(file.data(), "KELVANE-SEALED\0\1\2\0\0\0", 20) != 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint32_t ops = 0;
  std::uint64_t mem = 0;
  // Reads from the highest byte down, which undoes the little-endian order used in ReferenceSeal.
  for (int i = 3; i >= 0; --i) ops = ops << 8 | bytes[20 + i];
  for (int i = 7; i >= 0; --i) mem = mem << 8 | bytes[24 + i];
  const auto key = ReferenceKey(password, bytes + 32, ops, mem);
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, bytes + 48, key.data()) != 0) return std::nullopt;
  Bytes plaintext;
  for (std::size_t at = 72, chunk = 0; at < file.size(); ++chunk) {
    // Takes a full chunk or whatever remains. A remainder under 17 bytes cannot hold a tag and
    // authenticator, so the pull below rejects it.
    const std::size_t size = std::min(kFullChunk, file.size() - at);
    Bytes out(size);
    unsigned long long outSize = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&state, out.data(), &outSize, &tag, bytes + at, size,
                                                   chunk == 0 ? bytes : nullptr, chunk == 0 ? 72 : 0) != 0) {
      return std::nullopt;
    }
    at += size;
    const bool last = at == file.size();
    // FINAL and the end of the file must coincide. An end without FINAL means a truncated stream,
    // and FINAL before the end means bytes were added.
    if (last != (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL)) return std::nullopt;
    if (size < kFullChunk && !last) return std::nullopt;
    plaintext.insert(plaintext.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outSize));
  }
  return plaintext;
}

std::string ProgramSeal(const SealedVaultKey& key, const Bytes& plaintext) {
  MemoryStream out;
  SealVault(plaintext, key, out);
  return out.Bytes();
}

// --- Known answers in both directions --------------------------------------------------------------

// Sizes around the chunk boundaries; 0 is a single empty chunk with FINAL.
class SealedSizes : public ::testing::TestWithParam<std::size_t> {};

// Covers each size in both directions, since a matching mistake in the program's writer and reader
// would survive a plain round trip.
TEST_P(SealedSizes, ReferenceFileOpensAndProgramFileReadsInTheReference) {
  const Bytes plaintext = Plaintext(GetParam());
  const std::string reference = ReferenceSeal("Correct Horse 9", plaintext);
  const OpenedSealedVault opened = OpenSealedVaultWithPassword(View(reference), "Correct Horse 9", "ref.kvl");
  EXPECT_EQ(ToBytes(opened.plaintext), plaintext);
  // The parameters in the returned key must be the ones read from the file's header.
  EXPECT_EQ(opened.key.Kdf(), kTinyKdf);

  const SealedVaultKey key =
      SealedVaultKey::DeriveWithNewSalt("Correct Horse 9", kTinyKdf, kSealedFormatVersion);
  const std::string written = ProgramSeal(key, plaintext);
  const std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + 65535) / 65536;
  // Fixes the exact overhead: 65537 bytes of plaintext take 72 + 2 * 17 + 65537 = 65643 bytes.
  EXPECT_EQ(written.size(), 72 + chunks * 17 + plaintext.size());
  // A nullopt from the reference compares unequal to any plaintext, even an empty one, so a
  // rejected file fails here too.
  EXPECT_EQ(ReferenceOpen("Correct Horse 9", written), plaintext);
}

// The exact multiples matter as much as their neighbours: 3 * 65536 must end with FINAL on a full
// third chunk, not on an extra empty one.
INSTANTIATE_TEST_SUITE_P(AroundChunkBoundaries, SealedSizes,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 3 * 65536, 3 * 65536 + 100));

// Compares raw header bytes, so a wrong byte order shows even if the program reads back its own
// files. 16384 is 0x4000, stored as 00 40 and six zeros; 3 passes are stored as 03 00 00 00.
TEST(SealedVault, HeaderHoldsTheKeysParametersAndSalt) {
  const SealedVaultKey key =
      SealedVaultKey::DeriveWithNewSalt("pw", KdfParameters{3, 16384}, kSealedFormatVersion);
  const std::string file = ProgramSeal(key, Plaintext(10));
  const std::string expected("KELVANE-SEALED\0\1\2\0\0\0\3\0\0\0\0\x40\0\0\0\0\0\0", 32);
  EXPECT_EQ(file.substr(0, 32), expected);
  EXPECT_EQ(file.substr(32, 16), std::string(key.Salt().begin(), key.Salt().end()));
}

// One vault password, the password typed to open it, and whether that must succeed.
struct PasswordCase {
  std::string sealedWith, typed;
  bool opens;
};

class SealedPasswords : public ::testing::TestWithParam<PasswordCase> {};

// Exactly the passwords that SamePassword accepts open the vault.
TEST_P(SealedPasswords, FollowTheComparisonRule) {
  const PasswordCase& c = GetParam();
  // Sealed by the reference, so the program's case folding is measured against ReferenceKey and
  // not against itself.
  const std::string file = ReferenceSeal(c.sealedWith, Plaintext(100));
  if (c.opens) {
    EXPECT_EQ(ToBytes(OpenSealedVaultWithPassword(View(file), c.typed, "v.kvl").plaintext), Plaintext(100));
  } else {
    EXPECT_THROW(OpenSealedVaultWithPassword(View(file), c.typed, "v.kvl"), EInvalidPassword);
  }
}

// "@[" and "`{" differ only in bit 0x20, as upper and lower case letters do, but lie just outside
// the letter ranges. They catch folding that flips the bit without checking for a letter. The
// trailing space shows that passwords are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealedPasswords,
    ::testing::Values(PasswordCase{"Secret9", "sECRET9", true}, PasswordCase{"abcxyz", "ABCXYZ", true},
                      PasswordCase{"", "", true}, PasswordCase{"secret", "secret ", false},
                      PasswordCase{"\xE9t\xE9", "\xC9T\xC9", false},  // accented letters keep their case
                      PasswordCase{"@[", "`{", false}, PasswordCase{"right", "wrong", false}));

// --- Saving with a kept key ------------------------------------------------------------------------

TEST(SealedVault, SavingWithAKeptKeyDerivesNothingAndUsesAFreshStreamHeader) {
  const SealedVaultKey key = SealedVaultKey::DeriveWithNewSalt("pw", kTinyKdf, kSealedFormatVersion);
  // Read after the key is derived, so that the derivation above does not count.
  const std::uint64_t before = SealedVaultKey::DerivationCount();
  const std::string first = ProgramSeal(key, Plaintext(70000));
  const std::string second = ProgramSeal(key, Plaintext(70000));
  EXPECT_EQ(SealedVaultKey::DerivationCount(), before);
  // The first 48 bytes end with the salt and the next 24 are the stream header. A kept key
  // requires the same salt in each file, so the fresh stream header is what keeps two saves from
  // using the same keystream.
  EXPECT_EQ(first.substr(0, 48), second.substr(0, 48)) << "same parameters and salt";
  EXPECT_NE(first.substr(48, 24), second.substr(48, 24)) << "a new stream header at each save";
  EXPECT_EQ(ToBytes(OpenSealedVault(View(second), key, "v.kvl")), Plaintext(70000));
  // Checked again because opening with a key already at hand must not derive one either.
  EXPECT_EQ(SealedVaultKey::DerivationCount(), before);
}

TEST(SealedVault, WriterTakesPiecesOfAnySizeAndOnlyReportsItsPosition) {
  const SealedVaultKey key = SealedVaultKey::DeriveWithNewSalt("pw", kTinyKdf, kSealedFormatVersion);
  const Bytes plaintext = Plaintext(3 * 65536 + 5);
  MemoryStream out;
  SealedWriter writer(out, key);
  std::size_t at = 0;
  // The pieces hit the buffering edges: 1 and 65535 together fill the first chunk exactly, 70000
  // crosses into the third, and 0 must change nothing. The position goes 1, 65536, 135536, 135536,
  // counting plaintext without header or chunk overhead.
  for (std::size_t piece : {std::size_t{1}, std::size_t{65535}, std::size_t{70000}, std::size_t{0}}) {
    writer.WriteBuffer(plaintext.data() + at, piece);
    at += piece;
    EXPECT_EQ(writer.Position(), static_cast<std::int64_t>(at));
  }
  writer.WriteBuffer(plaintext.data() + at, plaintext.size() - at);
  EXPECT_THROW(writer.Seek(0, SeekOrigin::Begin), EStreamError);
  char byte;
  EXPECT_THROW(writer.Read(&byte, 1), EStreamError);
  writer.Finish();
  EXPECT_THROW(writer.WriteBuffer("x", 1), EStreamError);
  // Also shows that the refused Seek, Read and late write left no trace in the output.
  EXPECT_EQ(ReferenceOpen("pw", out.Bytes()), plaintext);
}

// A target that takes a limited number of bytes, like a full disk.
class FullTarget : public MemoryStream {
 public:
  explicit FullTarget(std::size_t room) : room_(room) {}
  // Reports a short count instead of throwing, so the caller has to notice that fewer bytes were
  // taken than offered.
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t taken = std::min(count, room_);
    room_ -= taken;
    return MemoryStream::Write(buffer, taken);
  }

 private:
  std::size_t room_;
};

TEST(SealedVault, AFailingTargetStopsTheSeal) {
  const SealedVaultKey key = SealedVaultKey::DeriveWithNewSalt("pw", kTinyKdf, kSealedFormatVersion);
  // The target runs out inside the header, inside the first chunk, and 5 bytes into the second.
  // The whole file would need 72 + 3 * 65553 = 196731 bytes, so none of the three has enough room.
  for (std::size_t room : {std::size_t{10}, std::size_t{72 + 100}, std::size_t{72 + kFullChunk + 5}}) {
    FullTarget target(room);
    EXPECT_THROW(SealVault(Plaintext(3 * 65536), key, target), EWriteError) << room;
  }
}

// --- Failures ---------------------------------------------------------------------------------------

// The base file: four chunks, the last 100 bytes of plaintext.
constexpr std::size_t kBasePlaintext = 3 * 65536 + 100;
// Indexes count from 0 while the messages count chunks from 1. kChunk(1) is 65625, where chunk 2
// begins, and kChunk(3) - 1 is the last authenticator byte of chunk 3.
constexpr std::size_t kChunk(std::size_t index) { return 72 + index * kFullChunk; }  // offset of chunk index

// A row of the failure table. The damage function gets a valid file and returns the bytes to open;
// it may ignore its input and seal a new file. With invalidPassword set, messagePart is not looked
// at, because that exception's whole text is compared instead.
struct FailureCase {
  const char* name;
  std::function<std::string(const std::string& base)> damage;
  bool invalidPassword;  // EInvalidPassword with its fixed text, else EReadError
  const char* messagePart;
  bool derives;  // false: refused from the header alone
  const char* password = "right";
};

// Flipping a bit always changes the byte, which writing a fixed value would not guarantee for
// random parts such as the salt. at() throws on an offset beyond the file, so a wrong offset fails
// the test.
std::string FlipByte(std::string file, std::size_t at) {
  file.at(at) = static_cast<char>(file.at(at) ^ 0x01);
  return file;
}

std::string SetByte(std::string file, std::size_t at, std::uint8_t value) {
  file.at(at) = static_cast<char>(value);
  return file;
}

// Overwrites size bytes from the lowest up: 4 for the passes at offset 20, 8 for the memory at
// offset 24.
std::string SetLittleEndian(std::string file, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) file.at(at + i) = static_cast<char>(value >> (8 * i));
  return file;
}

// Uses the password and plaintext of the base file, so a variant differs only in its options and
// its random salt and stream header.
std::string ReferenceVariant(const ReferenceOptions& options) { return ReferenceSeal("right", Plaintext(kBasePlaintext), options); }

// Header faults that can be seen without a key expect no derivation. Changes to the passes,
// memory, salt or stream header that stay within the limits cost one derivation and then fail on
// chunk 1, where they look the same as a wrong password. From chunk 2 on the password is proven,
// so the message can name the damaged chunk.
const FailureCase kFailures[] = {
    {"WrongPassword", [](const std::string& f) { return f; }, true, "", true, "wrong"},
    // One byte changed in each region of the header.
    {"Magic", [](const std::string& f) { return FlipByte(f, 3); }, false,
     "does not begin with the sealed vault mark", false},
    {"MagicTerminator", [](const std::string& f) { return FlipByte(f, 14); }, false,
     "does not begin with the sealed vault mark", false},
    // The version byte is bound to the first chunk: a format-1 file that says 2 fails there.
    {"Version2", [](const std::string& f) { return SetByte(f, 15, 2); }, true, "", true},
    {"Version3", [](const std::string& f) { return SetByte(f, 15, 3); }, false,
     "has format version 3; this program reads versions 1 and 2 only", false},
    {"KdfId1", [](const std::string& f) { return SetByte(f, 16, 1); }, false,
     "names key derivation 1; only 2 (Argon2id v1.3) is known", false},
    {"KdfId3", [](const std::string& f) { return SetByte(f, 16, 3); }, false, "names key derivation 3",
     false},
    {"Reserved17", [](const std::string& f) { return FlipByte(f, 17); }, false,
     "non-zero reserved bytes 17-19", false},
    {"Reserved19", [](const std::string& f) { return FlipByte(f, 19); }, false,
     "non-zero reserved bytes 17-19", false},
    {"OpsLimitChanged", [](const std::string& f) { return SetByte(f, 20, 2); }, true, "", true},
    {"MemLimitChanged", [](const std::string& f) { return SetByte(f, 25, 0x40); }, true, "", true},
    {"Salt", [](const std::string& f) { return FlipByte(f, 40); }, true, "", true},
    {"StreamHeader", [](const std::string& f) { return FlipByte(f, 60); }, true, "", true},
    // Hostile parameters: refused before any derivation.
    {"OpsLimit65", [](const std::string& f) { return SetLittleEndian(f, 20, 65, 4); }, false,
     "asks for 65 key derivation passes; from 1 to 64 are allowed", false},
    {"OpsLimitHuge", [](const std::string& f) { return SetLittleEndian(f, 20, 0xFFFFFFFF, 4); }, false,
     "asks for 4294967295 key derivation passes", false},
    {"OpsLimit0", [](const std::string& f) { return SetLittleEndian(f, 20, 0, 4); }, false,
     "asks for 0 key derivation passes", false},
    {"MemLimitOver256MiB", [](const std::string& f) { return SetLittleEndian(f, 24, (256ull << 20) + 1, 8); },
     false, "asks for 268435457 bytes of key derivation memory; from 8192 bytes to 256 MiB are allowed",
     false},
    {"WorkOver64PassesOf64MiB",
     [](const std::string& f) { return SetLittleEndian(SetLittleEndian(f, 20, 33, 4), 24, 128ull << 20, 8); },
     false,
     "asks for 33 key derivation passes over 128 MiB; at most the work of 64 passes over 64 MiB is allowed",
     false},
    {"WorkOverByAPartialMiB",
     [](const std::string& f) {
       // The extra 1024 bytes, over 64 passes, exceed the allowed work by 64 KiB. A check that
       // first rounded memory down to whole MiB would see 64 and let this through.
       return SetLittleEndian(SetLittleEndian(f, 20, 64, 4), 24, (64ull << 20) + 1024, 8);
     },
     false, "asks for 64 key derivation passes over about 64 MiB;", false},
    {"MemLimitHuge", [](const std::string& f) { return SetLittleEndian(f, 24, ~0ull, 8); }, false,
     "asks for 18446744073709551615 bytes", false},
    {"MemLimitBelowMinimum", [](const std::string& f) { return SetLittleEndian(f, 24, 8191, 8); }, false,
     "asks for 8191 bytes", false},
    // One byte changed in each chunk: the first cannot tell damage from a wrong password.
    {"Chunk1", [](const std::string& f) { return FlipByte(f, kChunk(0) + 500); }, true, "", true},
    {"Chunk1Tag", [](const std::string& f) { return FlipByte(f, kChunk(0)); }, true, "", true},
    {"Chunk2", [](const std::string& f) { return FlipByte(f, kChunk(1) + 7); }, false,
     "is damaged: chunk 2 of 4 fails its integrity check", true},
    {"Chunk3Authenticator", [](const std::string& f) { return FlipByte(f, kChunk(3) - 1); }, false,
     "is damaged: chunk 3 of 4 fails", true},
    {"LastChunk", [](const std::string& f) { return FlipByte(f, f.size() - 50); }, false,
     "is damaged: chunk 4 of 4 fails", true},
    {"LastByte", [](const std::string& f) { return FlipByte(f, f.size() - 1); }, false,
     "is damaged: chunk 4 of 4 fails", true},
    // Truncation inside the header, at each chunk boundary and inside chunks.
    {"CutInMagic", [](const std::string& f) { return f.substr(0, 10); }, false,
     "does not begin with the sealed vault mark", false},
    {"CutInHeader", [](const std::string& f) { return f.substr(0, 40); }, false,
     "is cut short inside its header (40 of 72 bytes)", false},
    {"CutAfterHeader", [](const std::string& f) { return f.substr(0, kChunk(0)); }, false,
     "is cut short: it ends after its header", true},
    {"CutAfterChunk1", [](const std::string& f) { return f.substr(0, kChunk(1)); }, false,
     "is cut short: it ends after chunk 1 without its final chunk", true},
    {"CutAfterChunk2", [](const std::string& f) { return f.substr(0, kChunk(2)); }, false,
     "ends after chunk 2 without its final chunk", true},
    {"CutAfterChunk3", [](const std::string& f) { return f.substr(0, kChunk(3)); }, false,
     "ends after chunk 3 without its final chunk", true},
    {"CutInChunk1", [](const std::string& f) { return f.substr(0, kChunk(0) + 1000); }, true, "", true},
    {"CutInChunk1BeforeItsTag", [](const std::string& f) { return f.substr(0, kChunk(0) + 16); }, false,
     "is cut short inside chunk 1 (16 bytes)", true},
    {"CutInChunk3", [](const std::string& f) { return f.substr(0, kChunk(2) + 1000); }, false,
     "is damaged: chunk 3 of 3 fails", true},
    {"CutInChunk4BeforeItsTag", [](const std::string& f) { return f.substr(0, kChunk(3) + 3); }, false,
     "is cut short inside chunk 4 (3 bytes)", true},
    {"CutLastByte", [](const std::string& f) { return f.substr(0, f.size() - 1); }, false,
     "is damaged: chunk 4 of 4 fails", true},
    // Extended files: after a short last chunk the extra byte joins it; after a full one it follows FINAL.
    {"ByteAfterShortFinal", [](const std::string& f) { return f + 'x'; }, false,
     "is damaged: chunk 4 of 4 fails", true},
    {"ByteAfterFullFinal",
     [](const std::string&) { return ReferenceSeal("right", Plaintext(2 * 65536)) + 'x'; }, false,
     "ends its data at chunk 2 but has 1 byte after it", true},
    {"ChunkAfterFinal",
     [](const std::string& f) {
       // The appended chunk is a full 65553 bytes from another stream. The expected message is
       // about data following FINAL, not about a failed integrity check on chunk 2.
       return ReferenceSeal("right", Plaintext(65536)) + f.substr(kChunk(1), kFullChunk);
     },
     false, "ends its data at chunk 1 but has 65553 bytes after it", true},
    // FINAL missing, early, or another tag.
    {"FinalMissing",
     [](const std::string&) {
       // All four chunks authenticate here, so the missing tag is the only sign that the stream is
       // incomplete.
       ReferenceOptions o;
       o.noFinal = true;
       return ReferenceVariant(o);
     },
     false, "is cut short: it ends after chunk 4 without its final chunk", true},
    {"FinalEarly",
     [](const std::string&) {
       // Index 1 is chunk 2 in the message. Behind it lie one full chunk and the short one: 65553
       // + 117 = 65670 bytes.
       ReferenceOptions o;
       o.finalChunk = 1;
       return ReferenceVariant(o);
     },
     false, "ends its data at chunk 2 but has 65670 bytes after it", true},
    {"FinalOnFirst",
     [](const std::string&) {
       ReferenceOptions o;
       o.finalChunk = 0;
       return ReferenceVariant(o);
     },
     false, "ends its data at chunk 1 but has", true},
    {"PushTag",
     [](const std::string&) {
       // Index 2 is chunk 3 in the message. The chunk authenticates and PUSH is a valid
       // secretstream tag with value 1, but this format uses only MESSAGE and FINAL.
       ReferenceOptions o;
       o.pushTagChunk = 2;
       return ReferenceVariant(o);
     },
     false, "has an unknown tag 1 on chunk 3", true},
};

class SealedFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SealedFailures, FailWithTheirOwnMessage) {
  const FailureCase& c = GetParam();
  const std::string base = ReferenceSeal("right", Plaintext(kBasePlaintext));
  const std::string file = c.damage(base);
  // The reference derives through libsodium directly; only the program's own derivations are
  // measured from here on.
  const std::uint64_t before = SealedVaultKey::DerivationCount();
  try {
    OpenSealedVaultWithPassword(View(file), c.password, "dir/v.kvl");
    FAIL() << "opened";
  } catch (const EInvalidPassword& failure) {
    EXPECT_TRUE(c.invalidPassword) << failure.what();
    // The full text is compared, as it must stay the same for a wrong password and for damage that
    // cannot be told from one.
    EXPECT_STREQ(failure.what(), "Invalid password or damaged vault");
  } catch (const EReadError& failure) {
    EXPECT_FALSE(c.invalidPassword) << failure.what();
    const std::string message = failure.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It requires the path to be given as it was passed in.
    EXPECT_EQ(message.rfind("The sealed vault \"dir/v.kvl\" ", 0), 0u) << message;
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
  }
  // Expects exactly one derivation or none, so both a late refusal and a repeated derivation fail.
  EXPECT_EQ(SealedVaultKey::DerivationCount() - before, c.derives ? 1u : 0u);
}

// The name field becomes part of the test name, so each row needs a unique one made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, SealedFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the header is read, because the chunks were sealed under other parameters and could not
// open. 64 passes over 64 MiB and 16 over 256 MiB both come to 4096 pass-MiB, exactly the allowed
// work; the other two pairs put one value at its limit with little work.
TEST(SealedVault, LimitsAtTheirBoundsAreAccepted) {
  const std::string file = ReferenceSeal("right", Plaintext(10));
  for (const KdfParameters kdf : {KdfParameters{64, 64ull << 20}, KdfParameters{16, 256ull << 20},
                                  KdfParameters{1, 256ull << 20}, KdfParameters{64, 8192}}) {
    const std::string bounded = SetLittleEndian(SetLittleEndian(file, 20, kdf.opsLimit, 4), 24, kdf.memLimit, 8);
    EXPECT_EQ(ReadSealedHeader(View(bounded), "v.kvl").kdf, kdf);
  }
}

// The mark is the 14 characters and the NUL after them, in exact case, and a version byte must
// follow. Hence any version is recognised, while 15 bytes, a 1 in place of the NUL, and lower case
// are not.
TEST(SealedVault, RecognisedByItsMarkWhateverTheVersion) {
  EXPECT_TRUE(IsSealedVault(View(std::string("KELVANE-SEALED\0\1", 16))));
  EXPECT_TRUE(IsSealedVault(View(std::string("KELVANE-SEALED\0\x7F", 16))));
  EXPECT_FALSE(IsSealedVault(View(std::string("KELVANE-SEALED\0", 15))));
  EXPECT_FALSE(IsSealedVault(View(std::string("KELVANE-SEALED\1\1", 16))));
  EXPECT_FALSE(IsSealedVault(View(std::string("kelvane-sealed\0\1", 16))));
  EXPECT_FALSE(IsSealedVault(View(std::string(100, '\0'))));
}

// Measures one 64 MiB derivation, once per process.
TEST(SealedVault, NewVaultParametersAreMeasuredOnceWithinTheReadableBounds) {
  const KdfParameters first = NewVaultKdfParameters();
  EXPECT_EQ(first.memLimit, 64u << 20);
  EXPECT_GE(first.opsLimit, 3u);
  // A new vault must stay within the limit that applies on reading, or the program could write a
  // file it then refuses to open.
  EXPECT_LE(first.opsLimit, kMaxSealedOpsLimit);
  const std::uint64_t before = SealedVaultKey::DerivationCount();
  // A second timing could give another pass count, so the equal result and the unchanged counter
  // together show that the first measurement is reused.
  EXPECT_EQ(NewVaultKdfParameters(), first);
  EXPECT_EQ(SealedVaultKey::DerivationCount(), before);
}

}  // namespace
}  // namespace kelvane

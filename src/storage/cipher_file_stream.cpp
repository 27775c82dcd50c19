/*
 * Wraps one POSIX file descriptor so that written bytes pass through the keystream in context_ on
 * their way out and read bytes on their way in. Write copies each piece into scratch_, enciphers
 * it there and hands it to the descriptor; Read fills the caller's buffer first and deciphers it
 * in place. File position and keystream are separate state: Restart resets both, Seek moves the
 * first and ApplyKey resets the second, so reading data back needs both where they stood when it
 * was written.
 */
#include "storage/cipher_file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/errors.h"
#include "storage/file_stream.h"

namespace kelvane {

namespace {

// Writes are enciphered through a bounded buffer, so one large write does not grow it without end.
constexpr std::size_t kScratchSize = 64 * 1024;

std::string Reason(int error) { return std::strerror(error); }

int OpenFile(const std::string& fileName, FileOpenMode mode) {
  int fd;
  do {
    // An open interrupted by a signal is tried again; O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    fd = mode == fmCreate ? ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                          : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because building the message allocates and may overwrite errno.
    const int error = errno;
    if (mode == fmCreate) {
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + Reason(error));
    }
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + Reason(error));
  }
  return fd;
}

}  // namespace

CipherFileStream::CipherFileStream(const std::string& fileName, FileOpenMode mode, const void* key,
                                 std::ptrdiff_t keyLength)
    : CipherFileStream(OpenFile(fileName, mode), fileName, key, keyLength) {}

CipherFileStream::CipherFileStream(int fileDescriptor, const std::string& fileName, const void* key,
                                 std::ptrdiff_t keyLength)
    : fd_(fileDescriptor), fileName_(fileName) {
  // A constructor that throws runs no destructor, so a rejected key has to release the descriptor
  // here or it would leak.
  try {
    // Not a virtual call while constructing: a derived class re-keys in its own constructor.
    CipherFileStream::Restart(key, keyLength);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

CipherFileStream::~CipherFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void CipherFileStream::Restart(const void* key, std::ptrdiff_t keyLength) {
  ApplyKey(key, keyLength);
  Seek(0, SeekOrigin::Begin);
}

void CipherFileStream::ApplyKey(const void* key, std::ptrdiff_t keyLength) {
  InitCipher(key, keyLength, context_);
}

// The buffer must have room for count bytes even near the end of the file: those past the returned
// length are combined with keystream too.
std::size_t CipherFileStream::Read(void* buffer, std::size_t count) {
  const std::size_t got = ReadFromDescriptor(fd_, buffer, count, lastError_);
  // The full requested count, whatever arrived: the keystream stays in step with the caller.
  CipherBytes(context_, static_cast<unsigned char*>(buffer), static_cast<std::ptrdiff_t>(count));
  return got;
}

std::size_t CipherFileStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t written = 0;
  lastError_ = 0;
  const std::size_t wanted = std::min(count, kScratchSize);
  if (scratch_.size() < wanted) scratch_.resize(wanted);
  while (written < count) {
    const std::size_t piece = std::min(count - written, scratch_.size());
    std::memcpy(scratch_.data(), in + written, piece);
    CipherBytes(context_, scratch_.data(), static_cast<std::ptrdiff_t>(piece));
    const std::size_t done = WriteToDescriptor(fd_, scratch_.data(), piece, lastError_);
    written += done;
    if (done < piece) {
      // The failed piece was enciphered whole, so just the bytes never copied are still owed. With
      // count 100000 and 1000 bytes of the first 65536 written, that is 100000 - 1000 - 64536 =
      // 34464.
      AdvanceKeystream(count - written - (piece - done));
      break;
    }
  }
  return written;
}

// Enciphers leftover scratch bytes merely to move the keystream. scratch_ must not be empty, or
// the loop would not end; Write sizes it before calling.
void CipherFileStream::AdvanceKeystream(std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, scratch_.size());
    CipherBytes(context_, scratch_.data(), static_cast<std::ptrdiff_t>(piece));
    count -= piece;
  }
}

std::int64_t CipherFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    throw EStreamError("Cannot seek in file \"" + fileName_ + "\". " + Reason(errno));
  }
  return position;
}

void CipherFileStream::Sync() {
  if (::fsync(fd_) != 0) {
    throw EWriteError("Cannot write file \"" + fileName_ + "\". " + Reason(errno));
  }
}

void CipherFileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;  // never retried: after close(2) fails the descriptor is gone anyway
  if (::close(fd) != 0 && errno != EINTR) {
    throw EWriteError("Cannot write file \"" + fileName_ + "\". " + Reason(errno));
  }
}

}  // namespace kelvane

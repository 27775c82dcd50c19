/*
 * Wraps a POSIX descriptor as a stream. Two free loops do the transfers and report errors through
 * a reference, which FileStream binds to lastError_, so each Read or Write replaces the result of
 * the one before. The object owns fd_, and -1 marks it as closed.
 */
#include "storage/file_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "storage/errors.h"

namespace kelvane {

std::size_t ReadFromDescriptor(int fd, void* buffer, std::size_t count, int& error) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  error = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, out + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A read of 0 bytes is the end of the file and leaves error at 0, which is how callers tell
      // it from a failure.
      if (n < 0) error = errno;
      break;
    }
  }
  return got;
}

std::size_t WriteToDescriptor(int fd, const void* buffer, std::size_t count, int& error) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  error = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, in + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno, so EIO is reported to keep a short count from
      // looking like success.
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}

FileStream::FileStream(int fileDescriptor, std::string fileName)
    : fd_(fileDescriptor), fileName_(std::move(fileName)) {}

FileStream::~FileStream() {
  // A destructor should not throw, so a failing close goes unreported here; call Close() first to
  // learn of it.
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  return ReadFromDescriptor(fd_, buffer, count, lastError_);
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  return WriteToDescriptor(fd_, buffer, count, lastError_);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) throw EStreamError("Cannot seek in file \"" + fileName_ + "\". " + std::strerror(errno));
  return position;
}

void FileStream::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before the throw below, so the destructor cannot close the same number again
  // after it may have been reused.
  const int fd = std::exchange(fd_, -1);  // never retried: after close(2) fails the descriptor is gone anyway
  if (::close(fd) != 0 && errno != EINTR) {
    throw EWriteError("Cannot write file \"" + fileName_ + "\". " + std::strerror(errno));
  }
}

}  // namespace kelvane

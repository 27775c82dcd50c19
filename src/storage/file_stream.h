#pragma once
// A plain file stream over an open descriptor, and the read and write loops every file stream
// of the program shares.
#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/stream.h"

namespace kelvane {

// Reads count bytes, retrying interrupted and short reads; returns how many arrived (fewer at the
// end of the file or on failure, error then holds errno, else 0).
std::size_t ReadFromDescriptor(int fd, void* buffer, std::size_t count, int& error);
// Writes count bytes, retrying interrupted and short writes; returns how many were written
// (fewer on failure, error then holds errno, EIO for a write that wrote nothing, else 0).
std::size_t WriteToDescriptor(int fd, const void* buffer, std::size_t count, int& error);

class FileStream : public Stream {
 public:
  // Takes over an open descriptor (for instance a temporary file made with O_EXCL) and closes
  // it. fileName is used in messages only.
  FileStream(int fileDescriptor, std::string fileName);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // After a short count LastError() holds the system's error number (0 at the end of a file).
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Throws EStreamError on failure.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Closes the file and reports a failing close as EWriteError. Later calls do nothing; the
  // destructor closes silently.
  void Close();

  int LastError() const { return lastError_; }

 private:
  int fd_;
  std::string fileName_;
  int lastError_ = 0;
};

}  // namespace kelvane

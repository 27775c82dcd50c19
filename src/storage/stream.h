#pragma once
// Byte streams: the abstract interface tables and vault files are read from and written to,
// and an in-memory implementation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kelvane {

enum class SeekOrigin { Begin, Current, End };

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes; returns how many were written (fewer only on failure).
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Moves the position; returns the new position from the beginning.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  std::int64_t Size();

  // Read exactly count bytes or throw EReadError; write all or throw EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
};

// A stream over a growable byte buffer.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  const std::string& Bytes() const { return data_; }
  // Hands the bytes over, leaving the stream empty, for a caller that wipes them.
  std::string TakeBytes() {
    pos_ = 0;
    return std::exchange(data_, {});
  }
  void Clear() { data_.clear(); pos_ = 0; }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace kelvane

/*
 * Builds exact-count transfers and a size query on a stream's virtual Read, Write and Seek, and
 * implements these three over a growable string.
 */
#include "storage/stream.h"

#include <algorithm>
#include <cstring>

#include "storage/errors.h"

namespace kelvane {

// Seeks to the end and back, so the stream must support both; the position is restored.
std::int64_t Stream::Size() {
  const std::int64_t here = Position();
  const std::int64_t end = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return end;
}

void Stream::ReadBuffer(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  // Read may return less than asked for, so this goes on until the count is met or nothing comes.
  while (count > 0) {
    const std::size_t got = Read(out, count);
    if (got == 0) throw EReadError("Stream read error");
    out += got;
    count -= got;
  }
}

void Stream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  if (pos_ >= data_.size()) return 0;
  const std::size_t n = std::min(count, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // A seek may have gone past the end; the gap is filled with zeros.
  if (pos_ > data_.size()) data_.resize(pos_, '\0');
  // Ten bytes, position 8, count 5: the last 2 are replaced by 5, giving 13.
  const std::size_t overlap = std::min(count, data_.size() - pos_);
  data_.replace(pos_, overlap, static_cast<const char*>(buffer), count);
  pos_ += count;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(pos_);
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(data_.size());
  const std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Seek before the beginning of a stream");
  pos_ = static_cast<std::size_t>(target);
  return target;
}

}  // namespace kelvane

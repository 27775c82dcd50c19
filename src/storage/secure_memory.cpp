#include "storage/secure_memory.h"

#include <sodium.h>

#include <new>
#include <utility>

#include "storage/errors.h"

namespace kelvane {

void EnsureSodium() {
  // sodium_init is itself safe to call from several threads; the static only saves the calls.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Exception("Cannot start the cryptography library (libsodium)");
}

void WipeMemory(void* block, std::size_t size) noexcept { sodium_memzero(block, size); }

void WipeText(std::string& text) noexcept {
  // The buffer holds capacity() characters and the terminating zero.
  sodium_memzero(text.data(), text.capacity());
  text.clear();
}

// A command's deepest frames stay well within this; the main stack is 8 MiB.
void WipeUsedStack() noexcept { sodium_stackzero(std::size_t{1} << 20); }

LockedBytes::LockedBytes(std::size_t size) : size_(size) {
  EnsureSodium();
  // sodium_malloc locks the pages itself; when the lock limit is reached they stay usable unlocked.
  data_ = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
  if (data_ == nullptr) throw std::bad_alloc();
}

LockedBytes::~LockedBytes() {
  if (data_ != nullptr) sodium_free(data_);  // zeroes and unlocks before releasing
}

void LockedBytes::MakeReadOnly() { sodium_mprotect_readonly(data_); }

LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace kelvane

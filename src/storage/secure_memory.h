#pragma once
// Memory for secrets: master passwords, derived keys, cipher states and deciphered vault bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Makes libsodium ready for use (once per process; later calls return at once). Throws Exception
// when it cannot start.
void EnsureSodium();

// A fixed-size block in its own guarded pages (sodium_malloc), locked out of swap where the
// system allows it, and overwritten with zeros when released. Move-only.
class LockedBytes {
 public:
  // Throws std::bad_alloc when no memory is left.
  explicit LockedBytes(std::size_t size);
  ~LockedBytes();
  LockedBytes(LockedBytes&& other) noexcept;
  LockedBytes& operator=(LockedBytes&& other) noexcept;
  LockedBytes(const LockedBytes&) = delete;
  LockedBytes& operator=(const LockedBytes&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // From now on a write faults: for a block that is filled once (a key).
  void MakeReadOnly();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An allocator that zeroes every block before giving it back, so that a vector of secrets leaves
// nothing behind when it grows or dies. For large buffers that locked memory could not hold.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) noexcept;
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

void WipeMemory(void* block, std::size_t size) noexcept;
// Wipes a string's whole buffer, also what a shorter value or a move left past its end, and
// empties it.
void WipeText(std::string& text) noexcept;
// Wipes the stack below the caller's frame, where the commands' frames left what they worked on.
void WipeUsedStack() noexcept;
// WipeMemory inline, for the few bytes of a value that every row release clears; the barrier keeps
// the compiler from dropping the store as dead.
inline void WipeSmallBlock(void* block, std::size_t size) noexcept {
  __builtin_memset(block, 0, size);
  asm volatile("" : : "r"(block) : "memory");
}

template <typename T>
void WipingAllocator<T>::deallocate(T* block, std::size_t count) noexcept {
  WipeMemory(block, count * sizeof(T));
  ::operator delete(block);
}

using WipedBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The bytes as text, for secrets typed or read as text. (Not a std::string with a wiping
// allocator: a short one lives in the string's own buffer, which no allocator sees.)
inline std::string_view TextOf(const WipedBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelvane

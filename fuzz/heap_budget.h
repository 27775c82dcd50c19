#pragma once
// The most heap one input takes, counted through the sanitizer's allocation hooks (so expat's
// malloc counts as much as operator new), checked against a budget of a fixed multiple of the
// input's size: memory that grows faster than the input, as depth times entries does, fails as
// soon as an input shows it, long before it would run out of memory.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvane::fuzz {

class HeapPeak {
 public:
  HeapPeak() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    (void)installed;
    base_ = live_.load();
    peak_.store(base_);
  }
  // The bytes above what was in use when it was made, at the most.
  std::size_t Peak() const { return static_cast<std::size_t>(peak_.load() - base_); }

  // Traps when the peak is above multiple times size plus slack, telling the figures.
  void Check(std::size_t size, std::size_t multiple, std::size_t slack) const {
    const std::size_t peak = Peak(), budget = multiple * size + slack;
    if (peak <= budget) return;
    std::fprintf(stderr, "heap budget exceeded: %zu bytes for an input of %zu bytes (budget %zu x %zu + %zu = %zu)\n",
                 peak, size, multiple, size, slack, budget);
    __builtin_trap();
  }

 private:
  static void OnMalloc(const volatile void*, std::size_t size) {
    const auto added = static_cast<std::int64_t>(size);
    const std::int64_t now = live_.fetch_add(added) + added;
    std::int64_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (__sanitizer_get_ownership(const_cast<const void*>(p))) {
      live_.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
    }
  }

  // Blocks taken before the hooks were installed are freed too, so the count may go below zero.
  static inline std::atomic<std::int64_t> live_{0}, peak_{0};
  std::int64_t base_ = 0;
};

}  // namespace kelvane::fuzz

#pragma once
// A TimerSource whose clock moves only when the test moves it: Advance runs every timer that falls
// due on the way, at its time, so a test checks at once both that nothing happens before a time
// and that it happens when the time is reached.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/timer_source.h"

namespace kelvane::test {

class ManualTimers final : public TimerSource {
 public:
  ManualTimers() = default;
  ~ManualTimers() override;  // timers that outlive it never run
  ManualTimers(const ManualTimers&) = delete;
  ManualTimers& operator=(const ManualTimers&) = delete;

  std::unique_ptr<Timer> MakeTimer(Repeat repeat, std::function<void()> timeout) override;
  std::chrono::milliseconds Now() const override;

  // Moves the clock on by span (on the thread that made the timers). Timers due on the way run in
  // the order of their times, those due at one time in the order they were started; a timer that
  // a handler starts runs too when it falls due within span.
  void Advance(std::chrono::milliseconds span);
  // How long until the next timer is due; none when no timer runs.
  std::optional<std::chrono::milliseconds> NextDue() const;
  // How often Now has been read so far, by any thread: a thread that waits on the clock reads it.
  int Reads() const { return reads_.load(); }

 private:
  class ManualTimer;
  friend class ManualTimer;

  ManualTimer* Earliest() const;

  std::atomic<std::int64_t> now_{0};
  mutable std::atomic<int> reads_{0};
  std::uint64_t nextStart_ = 0;
  std::vector<ManualTimer*> timers_;
};

}  // namespace kelvane::test

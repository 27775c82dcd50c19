#pragma once
// Where the program's timers and its steady clock come from: Qt's timers in the program, a clock
// that a test moves on in its tests (tests/support/manual_timers.h), so that "nothing happens
// before its time" is checked at once and not by waiting.
#include <chrono>
#include <functional>
#include <memory>

namespace kelvane {

// A timer made by a TimerSource. Its handler runs on the thread that made it, once the interval
// has passed without a Start or Stop since, and again every interval when it repeats.
class Timer {
 public:
  virtual ~Timer() = default;
  // Starts the interval, anew when the timer runs already.
  virtual void Start(std::chrono::milliseconds interval) = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
};

class TimerSource {
 public:
  enum class Repeat { Once, Every };

  virtual ~TimerSource() = default;
  // A timer that is stopped until its first Start.
  virtual std::unique_ptr<Timer> MakeTimer(Repeat repeat, std::function<void()> timeout) = 0;
  // Steady time since an arbitrary origin, for the waits that block their thread; any thread may
  // read it.
  virtual std::chrono::milliseconds Now() const = 0;
};

// Qt's timers (QTimer, in the thread's event loop) and the system's steady clock.
TimerSource& QtTimers();

}  // namespace kelvane

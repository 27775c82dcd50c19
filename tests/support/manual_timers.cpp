/*
 * Keeps a clock that stands still between calls and a list of raw pointers to the timers made for
 * it. A timer enters the list when constructed and leaves it when destroyed; its owner is whoever
 * holds the pointer from MakeTimer. Start turns an interval into a due time on that clock, and
 * Advance repeatedly picks the earliest active timer, sets the clock to its time and calls its
 * handler.
 */
#include "manual_timers.h"

#include <algorithm>

namespace kelvane::test {

class ManualTimers::ManualTimer final : public Timer {
 public:
  ManualTimer(ManualTimers& source, Repeat repeat, std::function<void()> timeout)
      : source_(&source), repeat_(repeat), timeout_(std::move(timeout)) {
    source_->timers_.push_back(this);
  }
  ~ManualTimer() override {
    if (source_) std::erase(source_->timers_, this);
  }

  void Start(std::chrono::milliseconds interval) override {
    if (!source_) return;
    // A repeating timer of no interval would run without end within one Advance.
    interval_ = repeat_ == Repeat::Every ? std::max(interval, std::chrono::milliseconds(1)) : interval;
    due_ = source_->now_.load() + interval_.count();
    // Breaks ties between timers due at one time; restarting a timer puts it behind the others.
    started_ = source_->nextStart_++;
    active_ = true;
  }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

  ManualTimers* source_;
  Repeat repeat_;
  std::function<void()> timeout_;
  std::chrono::milliseconds interval_{0};
  std::int64_t due_ = 0;
  std::uint64_t started_ = 0;
  bool active_ = false;
};

ManualTimers::~ManualTimers() {
  // Detaches timers that live longer, so their destructor and Start leave the freed list alone.
  for (ManualTimer* timer : timers_) timer->source_ = nullptr;
}

std::unique_ptr<Timer> ManualTimers::MakeTimer(Repeat repeat, std::function<void()> timeout) {
  return std::make_unique<ManualTimer>(*this, repeat, std::move(timeout));
}

std::chrono::milliseconds ManualTimers::Now() const {
  ++reads_;
  return std::chrono::milliseconds(now_.load());
}

ManualTimers::ManualTimer* ManualTimers::Earliest() const {
  ManualTimer* earliest = nullptr;
  for (ManualTimer* timer : timers_) {
    if (!timer->active_) continue;
    if (!earliest || timer->due_ < earliest->due_ || (timer->due_ == earliest->due_ && timer->started_ < earliest->started_))
      earliest = timer;
  }
  return earliest;
}

void ManualTimers::Advance(std::chrono::milliseconds span) {
  const std::int64_t until = now_.load() + span.count();
  while (ManualTimer* timer = Earliest()) {
    if (timer->due_ > until) break;
    // Set before the handler runs, so a timer started there counts from this time and not from
    // until.
    now_ = timer->due_;
    // Rescheduled before the handler runs, so a Stop or Start in it has the last word. An interval
    // of 30 started at 0 runs at 30, 60 and 90 within Advance(100) and is next due at 120.
    if (timer->repeat_ == Repeat::Every) {
      timer->due_ += timer->interval_.count();
      timer->started_ = nextStart_++;
    } else {
      timer->active_ = false;
    }
    // The handler may stop, start or destroy any timer, this one too: the copy outlives it.
    const std::function<void()> timeout = timer->timeout_;
    timeout();
  }
  now_ = until;
}

std::optional<std::chrono::milliseconds> ManualTimers::NextDue() const {
  const ManualTimer* timer = Earliest();
  if (!timer) return std::nullopt;
  return std::chrono::milliseconds(timer->due_ - now_.load());
}

}  // namespace kelvane::test

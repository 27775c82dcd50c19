/*
 * Puts QTimer and the steady clock behind the Timer and TimerSource interfaces; a timer made here
 * fires only while its thread runs an event loop.
 */
#include "platform/timer_source.h"

#include <QTimer>

namespace kelvane {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer(TimerSource::Repeat repeat, std::function<void()> timeout) {
    timer_.setSingleShot(repeat == TimerSource::Repeat::Once);
    // No receiver object is given, so the connection ends only with timer_: what the handler
    // captures must live at least that long.
    QObject::connect(&timer_, &QTimer::timeout, std::move(timeout));
  }
  void Start(std::chrono::milliseconds interval) override { timer_.start(interval); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class QtTimerSource final : public TimerSource {
 public:
  std::unique_ptr<Timer> MakeTimer(Repeat repeat, std::function<void()> timeout) override {
    return std::make_unique<QtTimer>(repeat, std::move(timeout));
  }
  std::chrono::milliseconds Now() const override {
    // Cuts to whole milliseconds: 1.9 ms reads as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

TimerSource& QtTimers() {
  static QtTimerSource source;
  return source;
}

}  // namespace kelvane

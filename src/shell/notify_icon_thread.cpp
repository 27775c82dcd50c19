#include "shell/notify_icon_thread.h"

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvane {
namespace {

QString CutTip(const QString& tip) {
  QString cut = tip.left(NotifyIconThread::kMaxTip);
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);  // never half a character
  return cut;
}

QIcon IconAt(const QList<QIcon>& images, qsizetype index) {
  return index >= 0 && index < images.size() ? images[index] : QIcon();
}

QThread::Priority ToQt(ThreadPriority p) {
  switch (p) {
    case ThreadPriority::Idle: return QThread::IdlePriority;
    case ThreadPriority::Lowest: return QThread::LowestPriority;
    case ThreadPriority::Lower: return QThread::LowPriority;
    case ThreadPriority::Normal: return QThread::NormalPriority;
    case ThreadPriority::Higher: return QThread::HighPriority;
    case ThreadPriority::Highest: return QThread::HighestPriority;
    case ThreadPriority::TimeCritical: return QThread::TimeCriticalPriority;
  }
  return QThread::NormalPriority;
}

}  // namespace

NotifyIconThread::NotifyIconThread(TrayService& tray) : tray_(tray), channel_(new QObject) {}

NotifyIconThread::~NotifyIconThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  wait();
  // Deleting the channel would drop what is still queued, the removal included: apply it now, in order.
  QCoreApplication::sendPostedEvents(channel_, QEvent::MetaCall);
  delete channel_;
}

void NotifyIconThread::SetAnimation(bool animate, int delay) {
  std::lock_guard lock(mutex_);
  animate_ = animate;
  delay_ = animate ? std::max(delay, 1) : kStillDelay;  // a zero pause would spin
}

void NotifyIconThread::SetIcon(const QString& tip, int iconIndex, const QList<QIcon>& images) {
  std::lock_guard lock(mutex_);
  tip_ = tip;
  iconIndex_ = iconIndex;
  images_ = images;
  imageCount_ = images.size();
  pending_ = true;
}

void NotifyIconThread::Run(ThreadPriority priority) {
  if (isRunning())
    setPriority(ToQt(priority));
  else
    start(ToQt(priority));
}

int NotifyIconThread::Pass() {
  std::optional<qsizetype> still;
  bool animate;
  int delay;
  qsizetype count;
  {
    std::lock_guard lock(mutex_);
    if (pending_) {
      shownTip_ = CutTip(tip_);
      if (!animate_) still = iconIndex_;
      pending_ = false;
    }
    animate = animate_;
    delay = delay_;
    count = imageCount_;
  }
  if (still) Show(*still);
  if (animate) {
    // A tip handed over while animating shows with this frame.
    Show(frame_);
    if (++frame_ >= count) frame_ = 0;
  }
  return delay;
}

void NotifyIconThread::run() {
  frame_ = 0;
  shownTip_.clear();
  Post([tray = &tray_] { tray->Add(); });
  for (;;) {
    const int delay = Pass();
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stop_; })) break;
  }
  Post([tray = &tray_] { tray->Remove(); });
}

void NotifyIconThread::Show(qsizetype image) {
  Post([this, tip = shownTip_, image] { tray_.Modify(tip, IconAt(images_, image)); });
}

void NotifyIconThread::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(channel_, std::move(call), Qt::QueuedConnection);
}

}  // namespace kelvane

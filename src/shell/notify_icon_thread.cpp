/*
 * Carries tip and icon changes from the component to the tray through a polling thread. SetIcon
 * stores the latest values under the lock; the loop picks them up on its next pass and queues a
 * Modify between the Add queued at the start and the Remove queued at the end. Several hand-overs
 * between two passes therefore result in one update.
 */
#include "shell/notify_icon_thread.h"

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvane {
namespace {

QString CutTip(const QString& tip) {
  QString cut = tip.left(NotifyIconThread::kMaxTip);
  // If a surrogate pair fills units 63 and 64, the cut at 63 keeps its first half; dropping that
  // leaves 62.
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);  // never half a character
  return cut;
}

QIcon IconAt(const QList<QIcon>& images, qsizetype index) {
  return index >= 0 && index < images.size() ? images[index] : QIcon();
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

void NotifyIconThread::SetIcon(const QString& tip, int iconIndex, const QList<QIcon>& images) {
  std::lock_guard lock(mutex_);
  tip_ = tip;
  iconIndex_ = iconIndex;
  images_ = images;
  pending_ = true;
}

void NotifyIconThread::Run() {
  if (!isRunning()) start(QThread::NormalPriority);
}

void NotifyIconThread::Pass() {
  std::optional<qsizetype> image;
  {
    std::lock_guard lock(mutex_);
    if (pending_) {
      shownTip_ = CutTip(tip_);
      image = iconIndex_;
      pending_ = false;
    }
  }
  if (image) Show(*image);
}

void NotifyIconThread::run() {
  shownTip_.clear();
  Post([tray = &tray_] { tray->Add(); });
  for (;;) {
    Pass();
    std::unique_lock lock(mutex_);
    // Returns false when the 50 ms pass without a stop, which leads to the next pass, and true as
    // soon as stop_ is set.
    if (wake_.wait_for(lock, std::chrono::milliseconds(kPassDelay), [this] { return stop_; })) break;
  }
  Post([tray = &tray_] { tray->Remove(); });
}

void NotifyIconThread::Show(qsizetype image) {
  // images_ is read when the queued call runs, so a newer list may already be in place; IconAt
  // turns an index outside it into a null icon.
  Post([this, tip = shownTip_, image] { tray_.Modify(tip, IconAt(images_, image)); });
}

void NotifyIconThread::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(channel_, std::move(call), Qt::QueuedConnection);
}

}  // namespace kelvane

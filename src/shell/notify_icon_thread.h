#pragma once
// The tray icon's worker: it alone drives the tray, on a thread of its own, and takes the tip and images
// handed to it under one lock. The desktop's tray must be touched on the user-interface thread, so each
// call is queued there; ending the worker applies what is still queued, the removal last, before it returns.
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QIcon>
#include <QList>
#include <QString>
#include <QThread>

#include "shell/notify_icon_tray.h"

namespace kelvane {

// What the icon component asks of its worker.
class NotifyIconWorker {
 public:
  // Ends the worker; the icon is out of the tray when this returns.
  virtual ~NotifyIconWorker() = default;
  // images: the image list's icons, empty when there is none.
  virtual void SetIcon(const QString& tip, int iconIndex, const QList<QIcon>& images) = 0;
  // Starts the worker unless it runs.
  virtual void Run() = 0;
};

class NotifyIconThread final : public QThread, public NotifyIconWorker {
 public:
  // The most of a tip that reaches the tray.
  static constexpr int kMaxTip = 63;
  // Pause between passes, in milliseconds.
  static constexpr int kPassDelay = 50;

  // Made on the user-interface thread; the tray's calls are queued to that thread.
  explicit NotifyIconThread(TrayService& tray);
  ~NotifyIconThread() override;

  void SetIcon(const QString& tip, int iconIndex, const QList<QIcon>& images) override;
  void Run() override;

  // One pass of the loop: applies a pending hand-over. Runs on the worker; callable directly when
  // the worker is not started.
  void Pass();

 protected:
  void run() override;

 private:
  // Queues the tray's update to the current tip and image number image of the list.
  void Show(qsizetype image);
  void Post(std::function<void()> call);

  TrayService& tray_;
  QObject* channel_;  // on the user-interface thread; receives the queued tray calls

  std::mutex mutex_;  // guards the hand-over below and stop_
  std::condition_variable wake_;
  bool stop_ = false;
  QString tip_;
  int iconIndex_ = 0;
  bool pending_ = false;

  // Icons are touched on the user-interface thread only: the worker names an image by its index.
  QList<QIcon> images_;

  // The worker's own: the tip the tray shows.
  QString shownTip_;
};

}  // namespace kelvane

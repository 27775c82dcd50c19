/*
 * A wait first polls the descriptor and, on the GUI thread, then turns a nested event loop until
 * the socket notifier, the deadline timer or an application quit ends it. waitDepth counts such
 * loops. Posted work that comes up while it is above zero moves to heldWork, and the outermost
 * wait posts it again on its way out.
 */
#include "platform/ui_wait.h"

#include <poll.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

// A wait that ends quickly leaves the cursor alone, so that it does not flicker.
constexpr std::chrono::milliseconds kBusyCursorDelay{200};

int waitDepth = 0;
// The QPointer turns null when its context is destroyed, so work held for an object that has gone
// is dropped instead of run.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> heldWork;

// A deadline in the past gives 0, since poll takes a negative timeout as "wait for ever".
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool Poll(int fd, Clock::time_point deadline) {
  if (fd < 0) {
    std::this_thread::sleep_until(deadline);
    return false;
  }
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
    // A signal cut the poll short; the next round works out the remaining time afresh.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool OnGuiThread() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

void Post(QObject* context, std::function<void()> work) {
  QTimer::singleShot(0, context, [context, work = std::move(work)]() mutable {
    // A wait may have begun since this was posted.
    if (IsWaitingOnUi()) heldWork.emplace_back(context, std::move(work));
    else work();
  });
}

}  // namespace

bool WaitUntilReadable(int fd, Clock::time_point deadline) {
  // Already readable, or no time left: no loop needed.
  if (Poll(fd, Clock::now()) || Clock::now() >= deadline || !OnGuiThread()) return Poll(fd, deadline);

  QEventLoop loop;
  bool readable = false;
  QSocketNotifier* notifier = nullptr;
  if (fd >= 0) {
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &loop);
    QObject::connect(notifier, &QSocketNotifier::activated, &loop, [&] {
      readable = true;
      // Nothing reads the data here, so an enabled notifier would keep firing.
      notifier->setEnabled(false);
      loop.quit();
    });
  }
  QTimer end;
  end.setSingleShot(true);
  end.setTimerType(Qt::PreciseTimer);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  end.start(MillisecondsUntil(deadline));
  bool busy = false;
  QTimer busyCursor;
  busyCursor.setSingleShot(true);
  QObject::connect(&busyCursor, &QTimer::timeout, &loop, [&] {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    busy = true;
  });
  busyCursor.start(kBusyCursorDelay);

  ++waitDepth;
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  --waitDepth;
  // Override cursors stack, so one is taken off only if this wait put it on.
  if (busy) QGuiApplication::restoreOverrideCursor();
  if (waitDepth == 0) {
    // The list is emptied before anything is posted. Post only queues the work, which checks again
    // for a wait when its turn comes.
    for (auto& [context, work] : std::exchange(heldWork, {})) {
      if (context) Post(context, std::move(work));
    }
  }
  return readable;
}

bool IsWaitingOnUi() { return waitDepth > 0; }

void RunWhenNotWaiting(QObject* context, std::function<void()> work) { Post(context, std::move(work)); }

}  // namespace kelvane

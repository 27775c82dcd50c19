#pragma once
// Waiting for another process on the user-interface thread without freezing it. While a wait
// runs, the windows still repaint, move and resize, and a busy cursor shows once it takes a
// moment; user input (keys, clicks, closing a window) is held until the wait is over, so no
// command can start in its middle. Work from elsewhere that would start one (a request handed
// over by a later start, the web-site check once the main window is painted) goes through
// RunWhenNotWaiting.
#include <chrono>
#include <functional>

class QObject;

namespace kelvane {

// Waits until fd has something to read (true), or until deadline (false); with fd < 0, until
// deadline. On the GUI thread it keeps the event loop turning as above and also ends, false,
// when the application is told to quit; elsewhere it simply blocks.
bool WaitUntilReadable(int fd, std::chrono::steady_clock::time_point deadline);

// True while a wait runs on the GUI thread. A second conversation must not start then.
bool IsWaitingOnUi();

// Runs work on context's thread once control is back in the event loop and no wait runs.
void RunWhenNotWaiting(QObject* context, std::function<void()> work);

}  // namespace kelvane

#pragma once
// WebBrowser: the program's link to the user's default web browser. Discovery runs once, on
// Loaded(); afterwards it tells whether a window of that browser is open, which page the browser
// shows, and sends the browser to a URL. Every query opens and closes its own conversation and
// nothing is cached between queries. All calls are synchronous, on the UI thread.
#include <chrono>
#include <memory>

#include <QString>

#include "browser/browser_platform.h"
#include "browser/link/browser_kind.h"

namespace kelvane {

class WebBrowser {
 public:
  // A request to the browser gives up after this long.
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};

  explicit WebBrowser(std::unique_ptr<BrowserPlatform> platform);
  WebBrowser(const WebBrowser&) = delete;
  WebBrowser& operator=(const WebBrowser&) = delete;
  ~WebBrowser();

  // Finds the default browser; runs once, later calls do nothing. When no browser it knows is
  // the default it says so in an information box and stays usable as bkNone.
  void Loaded();

  const QString& ServiceName() const { return serviceName_; }
  BrowserKind Kind() const { return kind_; }
  const QString& LaunchCommand() const { return launchCommand_; }
  const QString& HtmlType() const { return htmlType_; }

  // A top-level window whose title holds the browser's title word is open. Without a window
  // list (no X11), whether the browser answers on the link instead. Always false for bkNone.
  bool IsBrowserRunning();
  // Brings the browser forward, starting it when it does not answer. Throws EBrowserNotStarted,
  // with its exit status and error output, when the browser started ends at once; ENoBrowser when
  // discovery left no service to talk to.
  void Activate();
  // Shows url in the browser; anything without "http://" goes to the desktop's opener.
  void OpenURL(const QString& url);
  // Asks the browser for its current page; URL and title stay empty when it does not answer or
  // the page is not an http or https address. The URL comes without any user:password@ part.
  void RefreshWindowInfo();
  QString CurrentURL();
  QString CurrentTitle();
  QString CurrentHost();

 private:
  bool LinkAnswers();

  std::unique_ptr<BrowserPlatform> platform_;
  bool loaded_ = false;
  QString serviceName_;
  QString launchCommand_;
  BrowserKind kind_ = bkNone;
  QString htmlType_;
  QString ddeApplication_;
  QString url_;
  QString title_;
};

}  // namespace kelvane

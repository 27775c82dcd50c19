#pragma once
// The browser link's services on a Linux desktop: the XDG default web browser, the link socket to
// the native-messaging host, X11 window titles, the desktop's URL opener, Qt's busy cursor and
// the program's message boxes.
#include <memory>

#include <QStringList>

#include "browser/browser_platform.h"
#include "browser/desktop_entries.h"
#include "browser/link_client.h"

class QThread;

namespace kelvane {

class LinuxBrowserPlatform : public BrowserPlatform {
 public:
  // Asks the desktop's tools for the default browser at once, on a thread of their own: they are
  // shell scripts that take a second or more, and up to their time limit on a loaded machine, and
  // the user-interface thread must not stand still for them when the first web-site check comes.
  LinuxBrowserPlatform();
  // Discovery reads these folders instead of the environment's (tests, other sessions); no tools.
  explicit LinuxBrowserPlatform(DesktopEntries entries);
  ~LinuxBrowserPlatform() override;

  // xdg-settings, then xdg-mime (waiting for their answers if they are still out), then the
  // desktop entry files, for x-scheme-handler/http.
  QString DefaultBrowserEntry() override;
  QString OpenCommand(const QString& entry) override;
  // Desktop entries name no link service of their own.
  QString EntryServiceName(const QString& entry) override;
  QString FindProgram(const QString& program) override;
  bool FileExists(const QString& path) override;

  // With several instances of the browser on the link (two profiles, or windows started apart),
  // the conversation is with the one whose window gained focus last.
  bool LinkOpen(const QString& service, const QString& topic, const QString& launch_command) override;
  std::optional<QString> LinkRequest(const QString& item, std::chrono::milliseconds timeout) override;
  void LinkClose() override;
  QString LaunchFailure() override { return link_.LaunchFailure(); }

  std::optional<QStringList> WindowTitles() override;
  void ShellOpen(const QString& text) override;
  void SetBusyCursor() override;
  void RestoreCursor() override;
  void Information(const QString& message) override;

 private:
  // Of the service's instances, the one whose window gained focus last; empty when there is none.
  QString LastFocusedInstance(const QString& service);

  DesktopEntries entries_;
  std::unique_ptr<QThread> toolQuery_;  // asks the desktop's tools; none when they are not used
  QStringList toolAnswers_;             // the entries they named, once toolQuery_ has finished
  LinkClient link_;
};

}  // namespace kelvane

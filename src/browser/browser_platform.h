#pragma once
// The services WebBrowser needs from the system, so that its logic runs against a substitute in
// tests. LinuxBrowserPlatform is the real one.
#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

namespace kelvane {

class BrowserPlatform {
 public:
  virtual ~BrowserPlatform() = default;

  // Discovery. The entry that handles web pages for the user (a desktop entry id such as
  // "chromium.desktop"); empty when there is none.
  virtual QString DefaultBrowserEntry() = 0;
  // The command line that entry opens a page with; empty when missing.
  virtual QString OpenCommand(const QString& entry) = 0;
  // The link service the entry itself names, for the kinds that do not have a fixed one.
  virtual QString EntryServiceName(const QString& entry) = 0;
  // A program named without a folder, looked up the way a shell would; other texts unchanged.
  virtual QString FindProgram(const QString& program) = 0;
  // True only for an existing file.
  virtual bool FileExists(const QString& path) = 0;

  // The link conversation. Open connects to the service for topic; when that fails and
  // launch_command is not empty, it starts that program and waits a while for the link to
  // answer. Opening first closes a conversation still open. True when a conversation stands.
  virtual bool LinkOpen(const QString& service, const QString& topic,
                        const QString& launch_command) = 0;
  // One request on the open conversation; the reply, or nothing on failure or time-out.
  virtual std::optional<QString> LinkRequest(const QString& item,
                                             std::chrono::milliseconds timeout) = 0;
  // Why the browser the last LinkOpen started could not run (its exit status and error output);
  // empty when none was started or it runs.
  virtual QString LaunchFailure() { return {}; }
  // Ends the conversation; closing a closed one does nothing.
  virtual void LinkClose() = 0;

  // Titles of the top-level windows in the system's order, each at most 254 characters; nothing
  // when the session has no window list to read.
  virtual std::optional<QStringList> WindowTitles() = 0;

  // Hands text to whatever the desktop opens it with.
  virtual void ShellOpen(const QString& text) = 0;
  // The application-wide busy cursor, and back.
  virtual void SetBusyCursor() = 0;
  virtual void RestoreCursor() = 0;
  // A modal box with an information icon and one OK button.
  virtual void Information(const QString& message) = 0;
};

}  // namespace kelvane

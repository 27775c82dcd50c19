#include "browser/web_browser.h"

#include "browser/browser_text.h"
#include "browser/web_address.h"
#include "storage/errors.h"

namespace kelvane {

namespace {

const QString kAnyWindow = QStringLiteral("0xffffffff");

// Every operation that opens a conversation closes it before it returns, failure or not.
class ConversationGuard {
 public:
  explicit ConversationGuard(BrowserPlatform& platform) : platform_(platform) {}
  ~ConversationGuard() { platform_.LinkClose(); }
  ConversationGuard(const ConversationGuard&) = delete;
  ConversationGuard& operator=(const ConversationGuard&) = delete;

 private:
  BrowserPlatform& platform_;
};

class BusyCursor {
 public:
  explicit BusyCursor(BrowserPlatform& platform) : platform_(platform) { platform_.SetBusyCursor(); }
  ~BusyCursor() { platform_.RestoreCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  BrowserPlatform& platform_;
};

}  // namespace

WebBrowser::WebBrowser(std::unique_ptr<BrowserPlatform> platform) : platform_(std::move(platform)) {}

WebBrowser::~WebBrowser() = default;

void WebBrowser::Loaded() {
  if (loaded_) return;
  loaded_ = true;
  BrowserPlatform& p = *platform_;
  htmlType_ = p.DefaultBrowserEntry();
  const QString command = htmlType_.isEmpty() ? QString() : p.OpenCommand(htmlType_);
  QString program;
  if (!command.isEmpty()) {
    // A quoted program path ends at the closing quote before the arguments; an unquoted one at
    // the first blank, even when the path itself holds one.
    program = command.startsWith(QLatin1Char('"')) ? FirstField(command, QStringLiteral("\" "))
                                                   : FirstField(command, QStringLiteral(" "));
    if (program.startsWith(QLatin1Char('"'))) program.remove(0, 1);
    if (program.endsWith(QLatin1Char('"'))) program.chop(1);
  }
  if (!program.isEmpty()) program = p.FindProgram(program);
  if (program.isEmpty() || !p.FileExists(program)) program.clear();

  kind_ = KindOfProgram(program.toStdString());
  switch (kind_) {
    case bkExplorer:
      ddeApplication_ = p.EntryServiceName(htmlType_);
      serviceName_ = ddeApplication_;
      break;
    case bkNetscape:
      serviceName_ = QStringLiteral("Netscape");
      break;
    case bkChromium:
    case bkChrome:
    case bkFirefox: {
      const auto service = LinkServiceName(kind_);
      serviceName_ = QString::fromLatin1(service.data(), static_cast<qsizetype>(service.size()));
      break;
    }
    case bkNone:
      p.Information(QStringLiteral("An Internet Browser could not be located."));
      serviceName_ = QStringLiteral("Netscape");
      break;
  }
  launchCommand_ = program;
}

bool WebBrowser::IsBrowserRunning() {
  if (kind_ == bkNone) return false;
  const auto titles = platform_->WindowTitles();
  if (!titles) return LinkAnswers();
  const auto word = WindowTitleWords(kind_);
  const QString needle = QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
  for (const QString& title : *titles) {
    if (title.left(254).contains(needle, Qt::CaseSensitive)) return true;
  }
  return false;
}

// Without a window list, a browser counts as running when it answers; nothing is started.
bool WebBrowser::LinkAnswers() {
  ConversationGuard guard(*platform_);
  if (!platform_->LinkOpen(serviceName_, QStringLiteral("WWW_GetWindowInfo"), QString())) return false;
  const auto reply = platform_->LinkRequest(kAnyWindow, kRequestTimeout);
  return reply.has_value() && !reply->isEmpty();
}

void WebBrowser::Activate() {
  if (serviceName_.isEmpty()) throw ENoBrowser("No browsers have been setup as the default");
  platform_->LinkClose();
  BusyCursor busy(*platform_);
  ConversationGuard guard(*platform_);
  // Only here may the browser be started: a query must not open browser windows on its own.
  if (platform_->LinkOpen(serviceName_, QStringLiteral("WWW_Activate"), launchCommand_)) {
    platform_->LinkRequest(kAnyWindow + QStringLiteral(",0x1"), kRequestTimeout);
    return;
  }
  // A browser that refuses to run says why; the command that wanted it stops there.
  if (const QString why = platform_->LaunchFailure(); !why.isEmpty()) throw EBrowserNotStarted(why.toStdString());
}

void WebBrowser::OpenURL(const QString& url) {
  if (!IsHttpUrl(url)) {
    platform_->ShellOpen(url);
    return;
  }
  const QString item = url + QStringLiteral(",,") + kAnyWindow + QStringLiteral(",0");
  if (!IsBrowserRunning()) Activate();
  ConversationGuard guard(*platform_);
  if (platform_->LinkOpen(serviceName_, QStringLiteral("WWW_OpenURL"), QString())) {
    platform_->LinkRequest(item, kRequestTimeout);
  }
}

void WebBrowser::RefreshWindowInfo() {
  url_.clear();
  title_.clear();
  ConversationGuard guard(*platform_);
  if (!platform_->LinkOpen(serviceName_, QStringLiteral("WWW_GetWindowInfo"), QString())) return;
  const auto reply = platform_->LinkRequest(kAnyWindow, kRequestTimeout);
  if (!reply) return;
  const QStringList items = ParseReplyList(*reply);
  // Only a web page counts, and never with the user:password@ part its address may carry: what
  // is read here is offered, stored and shown.
  const std::optional<WebPage> page = items.isEmpty() ? std::nullopt : WebPage::Parse(items[0].toStdString());
  if (!page) return;
  url_ = QString::fromStdString(page->Address());
  if (items.size() >= 2) title_ = items[1];
}

QString WebBrowser::CurrentURL() {
  RefreshWindowInfo();
  return url_;
}

QString WebBrowser::CurrentTitle() {
  RefreshWindowInfo();
  return title_;
}

QString WebBrowser::CurrentHost() { return ExtractHost(CurrentURL()); }

}  // namespace kelvane

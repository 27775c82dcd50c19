#include "browser/kv_browser.h"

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

TKVBrowser::TKVBrowser(std::unique_ptr<BrowserPlatform> platform) : platform_(std::move(platform)) {}

TKVBrowser::~TKVBrowser() = default;

void TKVBrowser::Loaded() {
  if (loaded_) return;
  loaded_ = true;
  BrowserPlatform& p = *platform_;
  FHtmlType = p.DefaultBrowserEntry();
  const QString command = FHtmlType.isEmpty() ? QString() : p.OpenCommand(FHtmlType);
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

  FKind = KindOfProgram(program.toStdString());
  switch (FKind) {
    case bkExplorer:
      FDdeApplication = p.EntryServiceName(FHtmlType);
      FServiceName = FDdeApplication;
      break;
    case bkNetscape:
      FServiceName = QStringLiteral("Netscape");
      break;
    case bkChromium:
    case bkChrome:
    case bkFirefox: {
      const auto service = LinkServiceName(FKind);
      FServiceName = QString::fromLatin1(service.data(), static_cast<qsizetype>(service.size()));
      break;
    }
    case bkNone:
      p.Information(QStringLiteral("An Internet Browser could not be located."));
      FServiceName = QStringLiteral("Netscape");
      break;
  }
  FLaunchCommand = program;
}

bool TKVBrowser::IsBrowserRunning() {
  if (FKind == bkNone) return false;
  const auto titles = platform_->WindowTitles();
  if (!titles) return LinkAnswers();
  const auto word = WindowTitleWords(FKind);
  const QString needle = QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
  for (const QString& title : *titles) {
    if (title.left(254).contains(needle, Qt::CaseSensitive)) return true;
  }
  return false;
}

// Without a window list, a browser counts as running when it answers; nothing is started.
bool TKVBrowser::LinkAnswers() {
  ConversationGuard guard(*platform_);
  if (!platform_->LinkOpen(FServiceName, QStringLiteral("WWW_GetWindowInfo"), QString())) return false;
  const auto reply = platform_->LinkRequest(kAnyWindow, kRequestTimeout);
  return reply.has_value() && !reply->isEmpty();
}

void TKVBrowser::Activate() {
  if (FServiceName.isEmpty()) throw ENoBrowser("No browsers have been setup as the default");
  platform_->LinkClose();
  BusyCursor busy(*platform_);
  ConversationGuard guard(*platform_);
  // Only here may the browser be started: a query must not open browser windows on its own.
  if (platform_->LinkOpen(FServiceName, QStringLiteral("WWW_Activate"), FLaunchCommand)) {
    platform_->LinkRequest(kAnyWindow + QStringLiteral(",0x1"), kRequestTimeout);
  }
}

void TKVBrowser::OpenURL(const QString& url) {
  if (!IsHttpUrl(url)) {
    platform_->ShellOpen(url);
    return;
  }
  const QString item = url + QStringLiteral(",,") + kAnyWindow + QStringLiteral(",0");
  if (!IsBrowserRunning()) Activate();
  ConversationGuard guard(*platform_);
  if (platform_->LinkOpen(FServiceName, QStringLiteral("WWW_OpenURL"), QString())) {
    platform_->LinkRequest(item, kRequestTimeout);
  }
}

void TKVBrowser::RefreshWindowInfo() {
  FURL.clear();
  FTitle.clear();
  ConversationGuard guard(*platform_);
  if (!platform_->LinkOpen(FServiceName, QStringLiteral("WWW_GetWindowInfo"), QString())) return;
  const auto reply = platform_->LinkRequest(kAnyWindow, kRequestTimeout);
  if (!reply) return;
  const QStringList items = ParseReplyList(*reply);
  // Only a web page counts, and never with the user:password@ part its address may carry: what
  // is read here is offered, stored and shown.
  const std::optional<WebPage> page = items.isEmpty() ? std::nullopt : WebPage::Parse(items[0]);
  if (!page) return;
  FURL = page->Address();
  if (items.size() >= 2) FTitle = items[1];
}

QString TKVBrowser::CurrentURL() {
  RefreshWindowInfo();
  return FURL;
}

QString TKVBrowser::CurrentTitle() {
  RefreshWindowInfo();
  return FTitle;
}

QString TKVBrowser::CurrentHost() { return ExtractHost(CurrentURL()); }

}  // namespace kelvane

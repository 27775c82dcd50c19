#include "app/document_services.h"


#include "browser/web_browser.h"
#include "browser/web_browser_link.h"
#include "platform/failure_report.h"
#include "platform/secret_clipboard.h"
#include "platform/user_prompts.h"
#include "shell/show_form.h"
#include "shell/tray_form.h"
#include "storage/message_sink.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"

namespace kelvane {

class QtClipboard final : public Clipboard {
 public:
  void SetText(std::string_view text, ClipboardContent content) override {
    ProgramClipboard().Copy(QString::fromStdString(std::string(text)), content);
  }
};

class PromptsMessageSink final : public MessageSink {
 public:
  void ShowError(std::string_view text) override {
    QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Prompts().Message(MainForm(), ApplicationTitle(), message, MsgIcon::Error, MsgButtons::OK);
  }
  void ShowException(const std::exception& failure) override { ReportFailure(MainForm(), failure); }
};

DocumentServices::DocumentServices(VaultDocument& document, std::unique_ptr<WebBrowser> browser)
    : clipboard_(std::make_unique<QtClipboard>()),
      messages_(std::make_unique<PromptsMessageSink>()),
      browser_(std::move(browser)),
      link_(std::make_unique<WebBrowserLink>([this] { return Browser(); })) {
  document.SetBrowser(link_.get());
  document.SetPasswordDlg(&prompt_);
  document.SetClipboard(clipboard_.get());
  document.SetMessageSink(messages_.get());
}

DocumentServices::~DocumentServices() = default;

WebBrowser* DocumentServices::Browser() {
  if (browser_) browser_->Loaded();
  return browser_.get();
}

}  // namespace kelvane

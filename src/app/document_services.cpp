/*
 * Adapters that turn the vault document's requests into clipboard copies, message boxes and
 * browser access, converting its byte strings to Qt text on the way. Constructing DocumentServices
 * builds them and registers them with the document, which from then on calls back through its
 * interfaces. Message boxes take MainForm() as parent, looked up at each call.
 */
#include "app/document_services.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include "app/recovery_writer.h"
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
    // The text comes as Windows-1252 bytes, while fromStdString reads UTF-8, so it is converted
    // first: the euro sign, byte 0x80, becomes E2 82 AC.
    ProgramClipboard().Copy(QString::fromStdString(Cp1252ToUtf8(text)), content);
  }
};

class PromptsMessageSink final : public MessageSink {
 public:
  void ShowError(std::string_view text) override {
    // Read as UTF-8, unlike the clipboard's text. The size is passed because a string_view need
    // not end in a null byte.
    QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Prompts().Message(MainForm(), ApplicationTitle(), message, MsgIcon::Error, MsgButtons::OK);
  }
  void ShowException(const std::exception& failure) override { ReportFailure(MainForm(), failure); }
};

class PromptsRecoveryOffer final : public RecoveryPrompt {
 public:
  RecoveryChoice OfferRecovery(const RecoverySummary& summary) override {
    const QString recorded =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(summary.recordedAt), QLocale::ShortFormat);
    QString text = QStringLiteral("Changes to \"%1\" were not saved when Kelvane last ended (recorded %2): "
                                  "%3 added, %4 changed, %5 deleted.")
                       .arg(QFileInfo(QString::fromStdString(summary.vaultName)).fileName(), recorded)
                       .arg(summary.added)
                       .arg(summary.changed)
                       .arg(summary.deleted);
    if (summary.vaultChangedSince) {
      text += QStringLiteral("\n\nThe file was changed after that; restoring puts these changes on what it holds now.");
    }
    text += QStringLiteral("\n\nRestore them? No discards them.");
    const MsgResult answer = Prompts().Message(MainForm(), ApplicationTitle(), text, MsgIcon::Question, MsgButtons::YesNo);
    // Only Yes restores; every other result counts as Discard.
    return answer == MsgResult::Yes ? RecoveryChoice::Restore : RecoveryChoice::Discard;
  }
  void RecoveryUnreadable(const std::string& why) override {
    Prompts().Message(MainForm(), ApplicationTitle(), QString::fromStdString(why), MsgIcon::Warning, MsgButtons::OK);
  }
};

DocumentServices::DocumentServices(VaultDocument& document, std::unique_ptr<WebBrowser> browser)
    : clipboard_(std::make_unique<QtClipboard>()),
      messages_(std::make_unique<PromptsMessageSink>()),
      browser_(std::move(browser)),
      link_(std::make_unique<WebBrowserLink>([this] { return Browser(); })),
      recoveryOffer_(std::make_unique<PromptsRecoveryOffer>()),
      recovery_(std::make_unique<RecoveryWriter>(document)) {
  // The document gets bare pointers and ownership stays with the members here. The RecoveryWriter
  // has by now registered itself with the document in its own constructor.
  document.SetRecoveryPrompt(recoveryOffer_.get());
  document.SetBrowser(link_.get());
  document.SetPasswordDlg(&prompt_);
  document.SetClipboard(clipboard_.get());
  document.SetMessageSink(messages_.get());
}

// Defaulted here, where the types the header only forward-declares are complete, as unique_ptr
// needs to delete them. Members go in reverse order, so the recovery writer joins its thread
// first.
DocumentServices::~DocumentServices() = default;

WebBrowser* DocumentServices::Browser() {
  // Loaded runs on every call, before the pointer is handed out.
  if (browser_) browser_->Loaded();
  return browser_.get();
}

}  // namespace kelvane

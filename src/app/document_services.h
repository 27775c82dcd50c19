#pragma once
// The Qt side of the vault document: the services it talks to through its interfaces (the
// master-password prompt, the clipboard, its error reports, the recovery offer and the writer of
// its recovery file) and the browser link it owns.
#include <memory>

#include "ui/prompts/dialog_password_prompt.h"

namespace kelvane {

class VaultDocument;
class WebBrowser;
class WebBrowserLink;
class QtClipboard;
class PromptsMessageSink;
class PromptsRecoveryOffer;
class RecoveryWriter;

class DocumentServices {
 public:
  // Attaches the services to document; browser may be null (tests). They must outlive the
  // document, whose end may still ask them to report a failed save.
  DocumentServices(VaultDocument& document, std::unique_ptr<WebBrowser> browser);
  ~DocumentServices();
  DocumentServices(const DocumentServices&) = delete;
  DocumentServices& operator=(const DocumentServices&) = delete;

  // The browser link, found on first use (its discovery may tell the user that no browser was
  // found, which belongs with the window, not with the splash). Null when there is none.
  WebBrowser* Browser();
  // Keeps the vault's recovery file (recovery_writer.h).
  RecoveryWriter& Recovery() { return *recovery_; }

 private:
  DialogPasswordPrompt prompt_;
  std::unique_ptr<QtClipboard> clipboard_;
  std::unique_ptr<PromptsMessageSink> messages_;
  std::unique_ptr<WebBrowser> browser_;
  std::unique_ptr<WebBrowserLink> link_;  // the document's Browser, over browser_
  std::unique_ptr<PromptsRecoveryOffer> recoveryOffer_;
  std::unique_ptr<RecoveryWriter> recovery_;
};

}  // namespace kelvane

#pragma once
// The Qt side of the vault document: the services it talks to through its interfaces (the
// master-password prompt, the clipboard, its error reports) and the browser link it owns.
#include <memory>

#include "storage/prompts/dialog_password_prompt.h"

namespace kelvane {

class TdtmdlMain;
class TKVBrowser;
class TKVBrowserLink;
class QtClipboard;
class PromptsMessageSink;

class TDocumentServices {
 public:
  // Attaches the services to document; browser may be null (tests). They must outlive the
  // document, whose end may still ask them to report a failed save.
  TDocumentServices(TdtmdlMain& document, std::unique_ptr<TKVBrowser> browser);
  ~TDocumentServices();
  TDocumentServices(const TDocumentServices&) = delete;
  TDocumentServices& operator=(const TDocumentServices&) = delete;

  // The browser link, found on first use (its discovery may tell the user that no browser was
  // found, which belongs with the window, not with the splash). Null when there is none.
  TKVBrowser* Browser();

 private:
  DialogPasswordPrompt prompt_;
  std::unique_ptr<QtClipboard> clipboard_;
  std::unique_ptr<PromptsMessageSink> messages_;
  std::unique_ptr<TKVBrowser> browser_;
  std::unique_ptr<TKVBrowserLink> link_;  // the document's Browser, over browser_
};

}  // namespace kelvane

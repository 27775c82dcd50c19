#pragma once
// TdtmdlMain: the vault document. It owns the four tables of a vault (and the temporary card
// table used while a file is read), their data sources, the file name, the master password and
// the lock, and keeps a few controls of the main window up to date through frmMain.
//
// Qt-free: the main window, the clipboard, the master-password prompt and the error reports are
// reached through the interfaces of main_window_link.h, clipboard.h, password_prompt.h and
// message_sink.h. Without a main window the table handlers do nothing.
#include <array>
#include <optional>
#include <string>

#include "storage/browser_link.h"
#include "storage/clipboard.h"
#include "storage/data_source.h"
#include "storage/local_dataset.h"
#include "storage/main_window_link.h"
#include "storage/message_sink.h"
#include "storage/password_prompt.h"

namespace kelvane {

// The file name of a vault that has no file yet.
inline constexpr const char* kUntitled = "Untitled";

// Field tags: the small integers by which menu items name a copyable field.
enum FieldTag { ftagAccount = 1, ftagPassword = 2, ftagCustomerID = 3, ftagNumber = 4, ftagExpiration = 5 };

class TdtmdlMain {
 public:
  // Creates the tables from their field lists and a new, empty, unlocked vault named "Untitled".
  TdtmdlMain();
  // Posts pending edits and writes unsaved changes to FileName without asking (a vault still
  // named "Untitled" goes to a file of that name in the current folder). A failure goes to the
  // message sink; nothing is thrown.
  ~TdtmdlMain();
  TdtmdlMain(const TdtmdlMain&) = delete;
  TdtmdlMain& operator=(const TdtmdlMain&) = delete;

  // Components
  TLocalDataSet lcldtstPwdCat, lcldtstPwd, lcldtstCardCat, lcldtstCards;
  TLocalDataSet dtstTemp;  // card entries while a file is read
  TDataSource dtsrcPwdCat, dtsrcPwd, dtsrcCardCat, dtsrcCards;

  // Services; the document does not own them. Null ones are skipped (a null prompt counts as a
  // cancelled question).
  void SetClipboard(Clipboard* clipboard) { clipboard_ = clipboard; }
  void SetPasswordDlg(PasswordPrompt* prompt) { passwordDlg_ = prompt; }
  void SetMessageSink(MessageSink* sink) { messages_ = sink; }
  // The browser link (Browser); without one no browser is running.
  void SetBrowser(BrowserLink* browser) { browser_ = browser; }
  BrowserLink* Browser() const { return browser_; }
  PasswordPrompt* PasswordDlg() const { return passwordDlg_; }

  // The four tables, in the order every operation on all of them follows:
  // lcldtstPwd, lcldtstPwdCat, lcldtstCards, lcldtstCardCat.
  const std::array<TLocalDataSet*, 4>& Tables() const { return tables_; }

  // Four empty tables with the structure of their field lists, none modified, FileName
  // "Untitled"; the master password, the lock and Opened are kept.
  void NewVault();
  // Reads a vault file. Throws EFOpenError "Password Cancelled" when the file does not exist or
  // the prompt is cancelled, and EFOpenError with the system's reason when it exists but cannot
  // be read; the vault is then unchanged (so it is after EConfigError, a malformed VaultKey
  // override). Every other failure is reported to the message sink, leaves a new, empty vault
  // and returns normally.
  void OpenFile(const std::string& name);
  // Writes the vault to targetName safely: the old file (or its backup) stays intact until the
  // new one is complete. On success the vault is unmodified and FileName is targetName; on
  // failure the error propagates and the vault stays as it was, still modified.
  void SaveToFile(const std::string& targetName);

  bool IsModified() const;
  void PostPending();
  // Takes back every change since the vault was opened, saved or started anew, as when the user
  // declined to save them: nothing writes them later, the end of the program included.
  void DropChanges();
  void CloseTables();
  void OpenTables();
  void RebuildTables();

  // Locked while the lock password and the master password differ (letters a-z = A-Z).
  bool IsLocked() const;
  void SetLocked(bool value);
  void Lock() { SetLocked(true); }
  void Unlock() { SetLocked(false); }
  // The lock password: the text the prompt is armed with (empty when locked).
  const std::string& LockPassword() const { return lockPassword_; }
  // Runs the prompt for the lock password on behalf of the file the last OpenFile named.
  // True when the password was typed, false when cancelled; EInvalidPassword after three tries.
  bool ExecutePasswordDlg();

  const std::string& MasterPassword() const { return masterPassword_; }
  void SetMasterPassword(std::string password) { masterPassword_ = std::move(password); }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  bool Opened() const { return opened_; }
  void SetOpened(bool opened) { opened_ = opened; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // Puts the text of the field named by the tag (the sender's, or the document's own Tag when
  // there is no sender) of the current row on the clipboard: tags 1-3 from the password entries,
  // others from the card entries. EDatabaseError when the table lacks the field.
  void CopyField(std::optional<int> senderTag = std::nullopt);

  // Makes the first password entry whose host prefixes the browser page's host, or whose host the
  // page's host prefixes (case-sensitive), current and selects its category node. False only when
  // a page with a host shows and no entry belongs to it; the current entry then stays. The tree's
  // selected node filters the list afterwards as it did before.
  bool SelectEntryForBrowserPage();
  // Shows url in the browser. The first password entry with that URL (letter case aside) becomes
  // current, has its field named by Tag copied and its LastAccessed stamped and posted, and its
  // stored URL is the one opened. A text without any colon gets "http://" in front.
  void OpenEntryURL(std::string url);
  // Selects the tree node of the current password entry's category, collapsing the nodes before
  // it; the entry stays current. Nothing without a main window.
  void SelectEntryCategoryNode();

  // Table handlers, bound at creation.
  void AllDataSetsAfterPost(TClientDataSet& dataSet);
  void CategoriesAfterClose(TClientDataSet& dataSet);
  void CategoriesAfterOpen(TClientDataSet& dataSet);
  void ItemsAfterOpen(TClientDataSet& dataSet);
  void ItemsNewRecord(TClientDataSet& dataSet);
  void dtsrcPwdDataChange(TDataSource& source, TField* field);
  void dtsrcCardsDataChange(TDataSource& source, TField* field);

 private:
  void dtmdlMainCreate();
  void dtmdlMainDestroy();
  void BindHandlers();
  void UnbindHandlers();
  // Reads the file's tables after the slot; throws on every failure.
  void LoadTables(Stream& stream);
  // The category table of the tab the main window shows.
  TClientDataSet* CurrentCategoryTable() const;

  std::array<TLocalDataSet*, 4> tables_{};
  Clipboard* clipboard_ = nullptr;
  PasswordPrompt* passwordDlg_ = nullptr;
  MessageSink* messages_ = nullptr;
  BrowserLink* browser_ = nullptr;
  std::string masterPassword_;
  std::string lockPassword_;
  std::string promptFileName_;
  std::string fileName_ = kUntitled;
  bool opened_ = false;
  int tag_ = ftagPassword;
};

// The vault document of the program, null until it is created.
extern TdtmdlMain* dtmdlMain;

}  // namespace kelvane

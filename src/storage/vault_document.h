#pragma once
// VaultDocument: the vault document. It owns the four tables of a vault (and the temporary card
// table used while a file is read), their data sources, the file name, the master password and
// the lock, and keeps a few controls of the main window up to date through its window link.
//
// Qt-free: the main window, the clipboard, the master-password prompt and the error reports are
// reached through the interfaces of main_window_link.h, clipboard.h, password_prompt.h and
// message_sink.h. Without a main window (a null link) the table handlers do nothing.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "storage/browser_link.h"
#include "storage/clipboard.h"
#include "storage/data_source.h"
#include "storage/local_dataset.h"
#include "storage/main_window_link.h"
#include "storage/message_sink.h"
#include "storage/password_prompt.h"
#include "storage/safe_file.h"

namespace kelvane {

// The file name of a vault that has no file yet.
inline constexpr const char* kUntitled = "Untitled";

// What a save does when another program changed the vault's file since this vault read it.
enum class ChangedOnDisk {
  Refuse,            // throw EFileChanged and write nothing
  KeepOtherVersion,  // keep that version as a conflict copy (ConflictCopyName), then save
};

// Field tags: the small integers by which menu items name a copyable field.
enum FieldTag { ftagAccount = 1, ftagPassword = 2, ftagCustomerID = 3, ftagNumber = 4, ftagExpiration = 5 };

class VaultDocument {
 public:
  // Creates the tables from their field lists and a new, empty, unlocked vault named "Untitled".
  VaultDocument();
  // Posts pending edits and writes unsaved changes to FileName without asking (a vault still
  // named "Untitled" goes to a file of that name in the current folder). A failure goes to the
  // message sink; nothing is thrown.
  ~VaultDocument();
  VaultDocument(const VaultDocument&) = delete;
  VaultDocument& operator=(const VaultDocument&) = delete;

  // Components
  LocalDataSet lcldtstPwdCat, lcldtstPwd, lcldtstCardCat, lcldtstCards;
  LocalDataSet dtstTemp;  // card entries while a file is read
  DataSetSource dtsrcPwdCat, dtsrcPwd, dtsrcCardCat, dtsrcCards;

  // Services; the document does not own them. Null ones are skipped (a null prompt counts as a
  // cancelled question).
  void SetClipboard(Clipboard* clipboard) { clipboard_ = clipboard; }
  void SetPasswordDlg(PasswordPrompt* prompt) { passwordDlg_ = prompt; }
  void SetMessageSink(MessageSink* sink) { messages_ = sink; }
  // The browser link (Browser); without one no browser is running.
  void SetBrowser(BrowserLink* browser) { browser_ = browser; }
  BrowserLink* Browser() const { return browser_; }
  PasswordPrompt* PasswordDlg() const { return passwordDlg_; }
  // The main window while it exists (it links itself while it lives); null when there is none.
  void SetMainWindow(MainWindowLink* window) { window_ = window; }
  MainWindowLink* Window() const { return window_; }

  // The four tables, in the order every operation on all of them follows:
  // lcldtstPwd, lcldtstPwdCat, lcldtstCards, lcldtstCardCat.
  const std::array<LocalDataSet*, 4>& Tables() const { return tables_; }

  // Four empty tables with the structure of their field lists, none modified, FileName
  // "Untitled"; the master password, the lock and Opened are kept.
  void NewVault();
  // Reads a vault file: all of it is read and its tables parsed before the master password is
  // asked. Throws EFOpenError, and leaves the vault unchanged, when the file does not exist or
  // the prompt is cancelled ("Password Cancelled"), when it cannot be read (the system's reason),
  // when it is no vault ("<name> is not a Kelvane vault") or a damaged one ("<name> is damaged:
  // ..."); so after EConfigError, a malformed VaultKey override. Three refused passwords are
  // reported to the message sink and leave a new, empty vault. Once read, the temporary files
  // of killed saves of this vault are removed.
  void OpenFile(const std::string& name);
  // Reads and parses name as OpenFile does, asking nothing and changing nothing; throws what
  // OpenFile throws before its password question.
  void CheckVaultFile(const std::string& name);
  // Writes the vault to targetName safely: the old file (or its backup) stays intact until the
  // new one is complete. A link is followed: the file it names is replaced, the backup is made
  // beside that file. The save holds the vault's lock (vault_lock.h). It refuses a file that
  // the user may not write (CheckWritable), and one that another program changed since this
  // vault read or wrote it (onChanged). On success the vault is unmodified and FileName is
  // targetName; on failure the error propagates and the vault stays as it was, still modified.
  void SaveToFile(const std::string& targetName, ChangedOnDisk onChanged = ChangedOnDisk::Refuse);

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

  // Makes the first password entry (table order, every category) whose URL belongsToPage accepts
  // current and selects its category node. False when no entry belongs to the page; the current
  // entry then stays. The tree's selected node filters the list afterwards as it did before. The
  // browser side decides what belongs to a page: it can parse web addresses.
  bool SelectEntryForBrowserPage(const std::function<bool(std::string_view url)>& belongsToPage);
  // Shows url in the browser. The first password entry with that URL (letter case aside) becomes
  // current, has its field named by Tag copied and its LastAccessed stamped and posted, and its
  // stored URL is the one opened. A text without any colon gets "http://" in front.
  void OpenEntryURL(std::string url);
  // Selects the tree node of the current password entry's category, collapsing the nodes before
  // it; the entry stays current. Nothing without a main window.
  void SelectEntryCategoryNode();

  // Table handlers, bound at creation.
  void AllDataSetsAfterPost(ClientDataSet& dataSet);
  void CategoriesAfterClose(ClientDataSet& dataSet);
  void CategoriesAfterOpen(ClientDataSet& dataSet);
  void ItemsAfterOpen(ClientDataSet& dataSet);
  void ItemsNewRecord(ClientDataSet& dataSet);
  void dtsrcPwdDataChange(DataSetSource& source, DataField* field);
  void dtsrcCardsDataChange(DataSetSource& source, DataField* field);

 private:
  // A new, empty vault, not yet opened.
  void StartEmpty();
  // Writes unsaved changes without asking (the document's end).
  void WriteUnsaved();
  void BindHandlers();
  void UnbindHandlers();
  // What the vault's file held when this vault last read or wrote it.
  struct DiskVersion {
    std::string realName;  // links resolved
    FileVersion version;
  };
  // Whether realName is the file this vault read (or last wrote) and another program changed it.
  bool ChangedSinceRead(const std::string& realName) const;
  // The category table of the tab the main window shows.
  ClientDataSet* CurrentCategoryTable() const;

  std::array<LocalDataSet*, 4> tables_{};
  Clipboard* clipboard_ = nullptr;
  PasswordPrompt* passwordDlg_ = nullptr;
  MessageSink* messages_ = nullptr;
  BrowserLink* browser_ = nullptr;
  MainWindowLink* window_ = nullptr;
  std::string masterPassword_;
  std::string lockPassword_;
  std::string promptFileName_;
  std::string fileName_ = kUntitled;
  std::optional<DiskVersion> diskVersion_;
  bool opened_ = false;
  int tag_ = ftagPassword;
};

}  // namespace kelvane

#pragma once
// VaultDocument: the vault document. It owns the four tables of a vault (and the temporary card
// table used while a file is read), their data sources, the file name, the master password and
// the lock, and keeps a few controls of the main window up to date through its window link.
//
// Qt-free: the main window, the clipboard, the master-password prompt and the error reports are
// reached through the interfaces of main_window_link.h, clipboard.h, password_prompt.h and
// message_sink.h. Without a main window (a null link) the table handlers do nothing.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/attachments.h"
#include "storage/browser_link.h"
#include "storage/clipboard.h"
#include "storage/data_source.h"
#include "storage/entry_history.h"
#include "storage/local_dataset.h"
#include "storage/main_window_link.h"
#include "storage/message_sink.h"
#include "storage/password_prompt.h"
#include "storage/recovery_file.h"
#include "storage/safe_file.h"
#include "storage/sealed_vault.h"
#include "storage/vault_merge.h"

namespace kelvane {

// The file name of a vault that has no file yet.
inline constexpr const char* kUntitled = "Untitled";

// What a save does when another program changed the vault's file since this vault read it.
enum class ChangedOnDisk {
  Refuse,            // throw EFileChanged and write nothing
  KeepOtherVersion,  // keep that version as a conflict copy (ConflictCopyName), then save
};

// How a vault file is written: the compatible layout (vault_file.h), format-1 sealed
// (sealed_vault.h), or vault format 2 (docs/vault-format-2.md), the format of the program's own
// data model. The two older formats hold Windows-1252 text of fixed widths only.
enum class VaultFormat { Compatible, Sealed, Format2 };

// Whether a save into an older format may lose what that format cannot hold.
enum class FormatLosses { Refuse, Accept };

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
  LocalDataSet passwordCategories, passwordEntries, cardCategories, cardEntries;
  LocalDataSet cardsBeingRead;  // card entries while a file is read
  DataSetSource passwordCategorySource, passwordSource, cardCategorySource, cardSource;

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

  // Unsaved changes kept beside the vault (recovery_file.h). The listener hears of every change of
  // what is unsaved; the prompt is asked, after each OpenFile, what to do with a recovery file
  // left by a program that ended without saving.
  void SetUnsavedChangesListener(UnsavedChangesListener* listener) { unsavedListener_ = listener; }
  void SetRecoveryPrompt(RecoveryPrompt* prompt) { recoveryPrompt_ = prompt; }
  // The recovery file of this vault; empty while it has no file ("Untitled").
  std::string RecoveryFile() const;
  // The recovery file's bytes for what is unsaved now, protected as the next save will protect
  // the vault (a sealed vault's key is derived first when it is not kept). Throws Exception when
  // the key cannot be derived.
  std::string RecoveryBytes();

  // The four tables, in the order every operation on all of them follows:
  // passwordEntries, passwordCategories, cardEntries, cardCategories.
  const std::array<LocalDataSet*, 4>& Tables() const { return tables_; }

  // Four empty tables with the structure of their field lists, none modified, FileName
  // "Untitled", no file format; the master password, the lock and Opened are kept.
  void NewVault();
  // Reads a vault file: all of it is read and its tables parsed before the master password is
  // asked. Throws EFOpenError, and leaves the vault unchanged: EFileNotFound when the file does
  // not exist, EPasswordCancelled when the prompt is cancelled, else when it cannot be read (the
  // system's reason),
  // when it is no vault ("<name> is not a Kelvane vault") or a damaged one ("<name> is damaged:
  // ..."); so after EConfigError, a malformed VaultKey override. Three refused passwords are
  // reported to the message sink and leave a new, empty vault. Once read, the temporary files
  // of killed saves of this vault are removed.
  // A sealed file (sealed_vault.h) cannot be parsed before its password is known: its header is
  // checked first, then each typed password derives a key and opens the file; a failure of its
  // first chunk is a refused try, three of them are reported as kInvalidPasswordOrDamaged. The
  // derived key is kept for the saves.
  void OpenFile(const std::string& name);
  // Reads and parses name as OpenFile does, asking nothing and changing nothing; throws what
  // OpenFile throws before its password question.
  void CheckVaultFile(const std::string& name);
  // Writes the vault to targetName safely: the old file (or its backup) stays intact until the
  // new one is complete. A link is followed (not another user's in a shared folder, ResolveLinks):
  // the file it names is replaced, keeping its mode and group, and the backup is made beside that
  // file. The save holds the vault's lock (vault_lock.h). It refuses a file that the user may not
  // write (CheckWritable), one with other names (CheckSingleName), and one that another program
  // changed since this vault read or wrote it (onChanged). On success the vault is unmodified and FileName is
  // targetName; on failure the error propagates and the vault stays as it was, still modified.
  // The file is written in SaveFormat(). When the master password was set or changed, the vault
  // is sealed for the first time, or its key derivation was below the policy, the backup is not
  // kept but replaced by a copy of the new file, so that no backup keeps what the user has since
  // protected.
  // Into an older format, a vault holding what that format cannot keep (OldFormatLosses) is
  // refused with EWriteError listing it, unless losses is Accept: characters the code page lacks
  // are then written as "{U+XXXX}" and long texts cut. A master password that format cannot hold
  // is refused either way.
  void SaveToFile(const std::string& targetName, ChangedOnDisk onChanged = ChangedOnDisk::Refuse,
                  FormatLosses losses = FormatLosses::Refuse);
  // What saving in format (an older one) would lose, one line each ("password entry \"Mail\":
  // Password holds characters Windows-1252 lacks"); empty when it keeps everything.
  std::vector<std::string> OldFormatLosses(VaultFormat format) const;
  // Why the vault cannot take text as a value of field def, or nullopt when it can: not UTF-8,
  // past the format-2 limit, or, in a vault kept in an older format (KeepsOlderFormat), what
  // that format cannot hold.
  std::optional<std::string> TextRefusal(const FieldDef& def, std::string_view text) const;
  // Whether the vault is being kept in an older format by choice (SetSaveFormat, or a new vault
  // while new vaults are kept compatible) rather than only read from one.
  bool KeepsOlderFormat() const;
  // Whether the master password is compared exactly (format 2) rather than by the older rule
  // (a-z = A-Z): true for new vaults and format-2 files, and from the first format-2 save or
  // password change on.
  bool PasswordCaseCounts() const { return passwordCaseCounts_; }
  // True once after the save that moved the master password to the exact rule: the user is to
  // be told that letter case now counts.
  bool TakePasswordRuleNotice() { return std::exchange(passwordRuleNotice_, false); }

  // Whether the vault keeps its tables and master password as it last read or wrote its file: the
  // base of a merge with what the file holds later. False before that.
  bool HasBase() const;
  // Whether the file this vault last read or wrote holds something else now (false when it is gone).
  bool FileChangedOnDisk() const;
  // Merges what the vault's file holds now into this vault, three-way against Base(): nullopt when
  // the file is unchanged or gone. The file is read with this vault's master password; when it has
  // another, the password prompt asks for that. A vault without unsaved changes takes the file's
  // content as it is and stays unmodified (a quiet reload); else the merged changes stay unsaved.
  // Either way the file's content becomes the base. Throws EFOpenError (EPasswordCancelled when the
  // question was cancelled, EFileNotFound when the file went), changing nothing, when the file
  // cannot be read.
  std::optional<VaultMerge> MergeFileChanges();
  // Reads fileName, another version of this vault (a sync engine's conflict copy), into other, a
  // document of its own: with this vault's master password, or the one the password prompt asks for
  // when the file has another. Throws EFOpenError as MergeFileChanges does, other then unread.
  void ReadOtherVersion(const std::string& fileName, VaultDocument& other) const;

  // Attachments (attachments.h), kept by format 2 only: the files of the entry at position of
  // entries (passwordEntries or cardEntries), in its order. Throws EConvertError naming the entry
  // when its Attachments value is no list of them.
  std::vector<AttachmentRef> AttachmentsOf(const LocalDataSet& entries, int position) const;
  // Keeps bytes as the attachment name of the entry at position, posted. Throws EConvertError
  // naming the attachment, changing nothing, for a name CheckAttachmentName refuses, one the
  // entry has already (unless replace, which puts the new file in its place), a file past
  // kMaxAttachmentBytes, attachments of the vault past kMaxVaultAttachmentBytes all told, or a
  // vault kept in an older format.
  void Attach(LocalDataSet& entries, int position, const std::string& name, std::string bytes, bool replace);
  // Removes the attachment name of the entry at position, posted; its bytes leave the file at the
  // next save unless another entry holds the same file. Throws EConvertError when there is none.
  void Detach(LocalDataSet& entries, int position, std::string_view name);
  // The bytes of ref. Throws EDatabaseError when the vault lacks them.
  const std::string& AttachmentBytes(const AttachmentRef& ref) const;
  // Keeps bytes in the vault for an entry that is made with its files (an import): the reference
  // to put into its Attachments value, which the caller checks against the limits as Attach does.
  // Throws EConvertError as Attach does for a name or a size it refuses.
  AttachmentRef KeepAttachmentBytes(const std::string& name, std::string bytes);
  // Takes into this vault's store the bytes of other's attachments that it lacks: after a merge
  // with other, the entries may hold the files of both.
  void AddAttachmentBytesOf(const VaultDocument& other) { attachments_.AddMissingFrom(other.attachments_); }

  // The format of the file this vault was last read from or written to; nullopt before that.
  std::optional<VaultFormat> FileFormat() const { return fileFormat_; }
  // The format the next save writes: the one chosen with SetSaveFormat; else format 2 for a
  // format-2 file; else the older format of the file read while it holds nothing that format
  // cannot keep, keeps or had its master password, and a sealed one keeps one; else (a new vault,
  // or one that gets its first master password) format 2 unless new vaults are kept compatible.
  VaultFormat SaveFormat() const;
  // Chooses the format of the next saves. Throws Exception when asked to seal a vault without
  // master password in format 1.
  void SetSaveFormat(VaultFormat format);
  // The setting CompatibleVaults: new vaults with a master password are saved compatible.
  void SetKeepNewVaultsCompatible(bool keep) { keepNewVaultsCompatible_ = keep; }
  // The key derivation cost of a vault sealed from now on, and the least a sealed save keeps of a
  // file's: NewVaultKdfParameters() and kLeastSealedKdf by default, kdf for both when set.
  void SetNewVaultKdf(const KdfParameters& kdf) { newVaultKdf_ = kdf; }
  // The key derivation parameters of the sealed file read or written. A save keeps them (and the
  // salt) while they are at least the policy's least and the master password stays; otherwise it
  // derives with a new vault's parameters and a fresh salt.
  const std::optional<KdfParameters>& SealedKdf() const { return sealedKdf_; }
  // The least key derivation a sealed save keeps of its file's.
  KdfParameters LeastSealedKdf() const { return newVaultKdf_.value_or(kLeastSealedKdf); }
  // Whether the sealed file read or written asks for less key derivation than LeastSealedKdf:
  // a guess at its password costs an attacker less than at a new vault's. The next save raises it.
  bool SealedKdfBelowPolicy() const;

  // Entry history (entry_history.h): an edit of an entry that changes it keeps its previous
  // values as a version, replaced at the clock's time (the system's by default; tests set one),
  // and its newest depth versions (kDefaultHistoryDepth unless set; 0 keeps none and drops the
  // history at the next change). Throws Exception for a negative depth.
  void SetHistoryClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetHistoryDepth(int depth);
  int HistoryDepth() const { return historyDepth_; }

  bool IsModified() const;
  void PostPending();
  // Takes back every change since the vault was opened, saved or started anew, as when the user
  // declined to save them: nothing writes them later, the end of the program included.
  void DropChanges();
  // Runs change, which may post to several tables (an import), so that UndoChangeGroup takes all
  // of it back as one change.
  void PostAsOneChange(const std::function<void()>& change);
  // Takes back the latest PostAsOneChange when it touched table and nothing has touched its tables
  // since (no other change, undo, save or reload); false, changing nothing, otherwise.
  bool UndoChangeGroup(const ClientDataSet& table);
  // Whether UndoChangeGroup(table) would take a group back now.
  bool CanUndoChangeGroup(const ClientDataSet& table) const;
  void CloseTables();
  void OpenTables();
  void RebuildTables();

  // Locked while the lock password and the master password differ (letters a-z = A-Z), and while
  // released. Lock also wipes a sealed vault's kept key; the next save derives it again.
  bool IsLocked() const;
  void SetLocked(bool value);
  void Lock() { SetLocked(true); }
  void Unlock() { SetLocked(false); }
  // The lock password: the text the prompt is armed with (empty when locked).
  const std::string& LockPassword() const { return lockPassword_; }
  // Runs the prompt for the lock password on behalf of the file the last OpenFile named.
  // True when the password was typed, false when cancelled; EInvalidPassword after three tries.
  bool ExecutePasswordDlg();
  // Releases a locked vault from memory when its file holds all of it: a sealed vault without
  // unsaved changes loses its rows (overwritten as they go, field_value.h), the base of its
  // merges, its key and its master password, and stays locked until ReadReleasedFile. False,
  // changing nothing, for any other vault.
  bool Release();
  bool Released() const { return released_; }
  // Reads the file of a released vault again, asking its password as OpenFile does, so that a
  // change made meanwhile by another program comes in; false when the question was cancelled.
  // Three refused passwords throw EInvalidPassword. Either way, and when the file is gone or
  // cannot be read (EFOpenError naming it), the vault stays released.
  bool ReadReleasedFile();

  const std::string& MasterPassword() const { return masterPassword_; }
  // A different password drops a sealed vault's key and salt: the next save derives a new key
  // with a fresh salt.
  void SetMasterPassword(std::string password);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  bool Opened() const { return opened_; }
  void SetOpened(bool opened) { opened_ = opened; }
  // The field (a FieldTag) that CopyField without sender and OpenEntryURL copy.
  int FieldToCopy() const { return fieldToCopy_; }
  void SetFieldToCopy(int tag) { fieldToCopy_ = tag; }

  // Puts the text of the field named by the tag (the sender's, or FieldToCopy when
  // there is no sender) of the current row on the clipboard: tags 1-3 from the password entries,
  // others from the card entries. EDatabaseError when the table lacks the field.
  void CopyField(std::optional<int> senderTag = std::nullopt);

  // Makes the first password entry (table order, every category) whose URL belongsToPage accepts
  // current and selects its category node. False when no entry belongs to the page; the current
  // entry then stays. The tree's selected node filters the list afterwards as it did before. The
  // browser side decides what belongs to a page: it can parse web addresses.
  bool SelectEntryForBrowserPage(const std::function<bool(std::string_view url)>& belongsToPage);
  // Shows url in the browser. The first password entry with that URL (letter case aside) becomes
  // current, has its FieldToCopy copied and its LastAccessed stamped and posted, and its
  // stored URL is the one opened. A text without any colon gets "http://" in front.
  void OpenEntryURL(std::string url);
  // Selects the tree node of the current password entry's category, collapsing the nodes before
  // it; the entry stays current. Nothing without a main window.
  void SelectEntryCategoryNode();
  // Makes the row of entries (passwordEntries or cardEntries) current, and selects its category's node
  // when the tree shows that table's categories, so that the list shows it. False when the row is
  // gone; the current entry then stays.
  bool SelectEntry(LocalDataSet& entries, RowId row);

  // Table handlers, bound at creation.
  void AllDataSetsAfterPost(ClientDataSet& dataSet);
  void CategoriesAfterClose(ClientDataSet& dataSet);
  void CategoriesAfterOpen(ClientDataSet& dataSet);
  void ItemsAfterOpen(ClientDataSet& dataSet);
  void ItemsNewRecord(ClientDataSet& dataSet);
  void PasswordSourceDataChange(DataSetSource& source, DataField* field);
  void CardSourceDataChange(DataSetSource& source, DataField* field);
  // BeforeUpdate of the entry tables: keeps the previous version in the History of the row.
  void KeepEntryVersion(ClientDataSet& entries, const Row& stored, Row& posted) const;

 private:
  // Selects the tree node of the category of the current row of entries, as SelectEntryCategoryNode.
  void SelectCategoryNodeOf(LocalDataSet& entries);
  // A new, empty vault, not yet opened.
  void StartEmpty();
  // OpenFile; with keepOnRefusal three refused passwords throw EInvalidPassword instead of
  // leaving a new vault.
  void ReadFile(const std::string& name, bool keepOnRefusal);
  // Writes unsaved changes without asking (the document's end).
  void WriteUnsaved();
  void TellUnsavedChanges() {
    if (unsavedListener_) unsavedListener_->UnsavedChangesChanged();
  }
  // After an open: offers the recovery file of the vault, when there is one, and does what the
  // prompt chose. A file that cannot be read is reported and kept.
  void OfferRecovery();
  void RestoreRecovered(std::string_view plaintext, const std::string& recoveryName);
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
  // The key a sealed save writes with: the kept one, or one derived from the master password
  // with the kept salt and parameters (a fresh salt and the new-vault cost where none are kept).
  const SealedVaultKey& SealingKey(std::uint8_t version);
  // Throws EWriteError when the vault cannot be saved in format (an older one): its master
  // password does not fit, or it holds what format cannot keep and losses refuses that.
  void CheckOldFormatHolds(VaultFormat format, FormatLosses losses) const;
  // Records of kinds this version does not know, from the format-2 file read: written again.
  std::string keptRecords_;
  // The bytes of attachments, those of the file read and those attached since; a save writes
  // the ones some entry holds.
  AttachmentStore attachments_;
  // The SHA-256 and size of every attachment the entries hold, each file once; the entry at
  // skipPosition of skipTable left out. Throws EConvertError naming an entry whose value is no list.
  std::map<std::string, std::uint64_t> ReferencedAttachments(const LocalDataSet* skipTable = nullptr,
                                                             int skipPosition = -1) const;
  // Forgets the sealed file's parameters, salt and key (a new vault, another file).
  void ForgetSealing();
  // Records the format of the file read or written (none for a new vault) and shows it.
  void SetFileFormat(std::optional<VaultFormat> format);

  std::array<LocalDataSet*, 4> tables_{};
  struct GroupedChanges {
    LocalDataSet* table;
    int changes;
    std::uint64_t serial;  // the table's change serial right after the group
  };
  std::vector<GroupedChanges> changeGroup_;
  Clipboard* clipboard_ = nullptr;
  PasswordPrompt* passwordDlg_ = nullptr;
  MessageSink* messages_ = nullptr;
  BrowserLink* browser_ = nullptr;
  MainWindowLink* window_ = nullptr;
  UnsavedChangesListener* unsavedListener_ = nullptr;
  RecoveryPrompt* recoveryPrompt_ = nullptr;
  std::string masterPassword_;
  std::string lockPassword_;
  std::string promptFileName_;
  std::string fileName_ = kUntitled;
  std::optional<DiskVersion> diskVersion_;
  // The base of merges (HasBase): kept by the tables themselves (ClientDataSet::KeepBase), so that
  // opening and saving copy no rows; after a merge that left changes of ours on top of the file's
  // newer content, a copy of that content.
  bool tablesKeepBase_ = false;
  std::optional<VaultSnapshot> copiedBase_;
  std::string baseMasterPassword_;
  // Keeps the tables and master password as they are now as the base.
  void KeepBase();
  // The base as a merge reads it; valid until the tables change.
  VaultVersion BaseVersion() const;
  // Drops the base, its master password wiped.
  void ForgetBase();
  std::optional<VaultFormat> fileFormat_;
  std::optional<VaultFormat> chosenFormat_;
  bool fileHadPassword_ = false;     // the file last read or written had a master password
  bool passwordChanged_ = false;     // set or changed since the file was read or written
  bool keepNewVaultsCompatible_ = false;
  std::optional<KdfParameters> newVaultKdf_;
  std::optional<KdfParameters> sealedKdf_;  // of the sealed file read or written
  // What the next sealed save derives its key from when none is kept: the file's parameters and
  // salt while they meet the policy and the password is the file's.
  struct SealingParameters {
    KdfParameters kdf;
    SealedSalt salt;
    std::uint8_t version;
  };
  std::optional<SealingParameters> sealing_;
  std::optional<SealedVaultKey> sealedKey_;
  bool opened_ = false;
  bool released_ = false;
  bool passwordCaseCounts_ = true;
  bool passwordRuleNotice_ = false;
  int fieldToCopy_ = ftagPassword;
  std::function<std::time_t()> clock_;
  int historyDepth_ = kDefaultHistoryDepth;
};

}  // namespace kelvane

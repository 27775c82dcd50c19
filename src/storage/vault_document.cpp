/*
 * Keeps an open vault in memory as four tables, password and card entries with their categories,
 * together with its passwords, its file format and its sealing key. Table events feed the window:
 * a post or delete updates the save button, and opening or closing a category table updates the
 * tree. The format of the next save is worked out on demand from the file read, the password and
 * the data, and text checks and entry history depend on it. Locking compares two stored passwords,
 * and a locked vault can also drop its contents and read them back from its file.
 */
#include "storage/vault_document.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

#include "storage/entry_history.h"
#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/row_uuid.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/vault_tables.h"

namespace kelvane {

namespace {

const char* FieldNameOfTag(int tag) {
  switch (tag) {
    case ftagAccount: return "Account";
    case ftagPassword: return "Password";
    case ftagCustomerID: return "CustomerID";
    case ftagNumber: return "Number";
    // Any tag not listed above ends here as well, so a new tag needs its own case or it copies the
    // expiration.
    default: return "Expiration";
  }
}

// Every new entry and category is its own from the start: moves, edits and merges keep the UUID.
void GiveNewUuid(ClientDataSet& dataSet) {
  // A table whose layout has no UUID field is left as it is.
  if (DataField* field = dataSet.FindField("UUID")) field->SetAsString(NewUuid());
}

}  // namespace

VaultDocument::VaultDocument() {
  passwordCategories.Name = "lcldtstPwdCat";
  passwordEntries.Name = "lcldtstPwd";
  cardCategories.Name = "lcldtstCardCat";
  cardEntries.Name = "lcldtstCards";
  cardsBeingRead.Name = "dtstTemp";
  DefineCategoryFields(passwordCategories.FieldItems());
  DefinePasswordFields(passwordEntries.FieldItems());
  DefineCategoryFields(cardCategories.FieldItems());
  DefineCardFields(cardEntries.FieldItems());
  DefineCardFields(cardsBeingRead.FieldItems());
  for (LocalDataSet* table :
       {&passwordCategories, &passwordEntries, &cardCategories, &cardEntries, &cardsBeingRead}) {
    table->Loaded();
  }
  passwordCategorySource.SetDataSet(&passwordCategories);
  passwordSource.SetDataSet(&passwordEntries);
  cardCategorySource.SetDataSet(&cardCategories);
  cardSource.SetDataSet(&cardEntries);
  // The handlers are bound before StartEmpty, so they are already in place when it opens the
  // tables.
  BindHandlers();
  StartEmpty();
}

VaultDocument::~VaultDocument() {
  // An exception must not leave a destructor, or the program ends; a failed save is therefore
  // shown to the user here.
  try {
    WriteUnsaved();
  } catch (const std::exception& failure) {
    if (messages_) messages_->ShowException(failure);
  }
  // The tables close as they are destroyed; nothing may reach back into a half-destroyed document.
  UnbindHandlers();
  WipeMemory(masterPassword_.data(), masterPassword_.size());
  WipeMemory(lockPassword_.data(), lockPassword_.size());
}

void VaultDocument::StartEmpty() {
  // This list must be filled before NewVault, which closes, rebuilds and opens the tables by
  // walking it. cardsBeingRead is not in it, so it counts neither as a change nor as part of the
  // vault.
  tables_ = {&passwordEntries, &passwordCategories, &cardEntries, &cardCategories};
  NewVault();
  opened_ = false;
}

void VaultDocument::WriteUnsaved() {
  // An edit still open is posted first, so that the test for changes below takes it in.
  PostPending();
  // Written without asking, to whatever FileName is ("Untitled" lands in the current folder);
  // any question to the user comes before, from the main window. Nobody is left to ask about a
  // file another program changed meanwhile: both versions are kept.
  if (IsModified()) SaveToFile(fileName_, ChangedOnDisk::KeepOtherVersion);
}

// The handlers capture this, so each one set here has to be cleared in UnbindHandlers before the
// members are destroyed.
void VaultDocument::BindHandlers() {
  for (LocalDataSet* items : {&passwordEntries, &cardEntries}) {
    items->AfterOpen = [this](ClientDataSet& d) { ItemsAfterOpen(d); };
    items->OnNewRecord = [this](ClientDataSet& d) { ItemsNewRecord(d); };
    items->BeforeUpdate = [this](ClientDataSet& d, const Row& stored, Row& posted) {
      KeepEntryVersion(d, stored, posted);
    };
  }
  for (LocalDataSet* categories : {&passwordCategories, &cardCategories}) {
    categories->OnNewRecord = [](ClientDataSet& d) { GiveNewUuid(d); };
    categories->AfterOpen = [this](ClientDataSet& d) { CategoriesAfterOpen(d); };
    categories->AfterClose = [this](ClientDataSet& d) { CategoriesAfterClose(d); };
  }
  for (LocalDataSet* table : {&passwordEntries, &passwordCategories, &cardEntries, &cardCategories}) {
    table->AfterPost = [this](ClientDataSet& d) { AllDataSetsAfterPost(d); };
    table->AfterDelete = [this](ClientDataSet& d) { AllDataSetsAfterPost(d); };
  }
  passwordSource.OnDataChange = [this](DataSetSource& s, DataField* f) { PasswordSourceDataChange(s, f); };
  cardSource.OnDataChange = [this](DataSetSource& s, DataField* f) { CardSourceDataChange(s, f); };
}

void VaultDocument::UnbindHandlers() {
  for (LocalDataSet* table :
       {&passwordCategories, &passwordEntries, &cardCategories, &cardEntries, &cardsBeingRead}) {
    table->AfterOpen = nullptr;
    table->AfterClose = nullptr;
    table->AfterPost = nullptr;
    table->AfterDelete = nullptr;
    table->OnNewRecord = nullptr;
    table->BeforeUpdate = nullptr;
  }
  passwordSource.OnDataChange = nullptr;
  cardSource.OnDataChange = nullptr;
}

void VaultDocument::SetHistoryDepth(int depth) {
  // Zero is accepted; a negative depth throws before historyDepth_ is touched.
  if (depth < 0) throw Exception("An entry cannot keep " + std::to_string(depth) + " earlier versions");
  historyDepth_ = depth;
}

void VaultDocument::KeepEntryVersion(ClientDataSet& entries, const Row& stored, Row& posted) const {
  // The older formats cannot keep versions: a vault kept in one keeps none rather than
  // moving to format 2 at its first edit.
  if (SaveFormat() != VaultFormat::Format2) return;
  const FieldDefs& fields = entries.StoreFields();
  // The name is built from the stored row, so an edit that renames an entry still refers to it by
  // its old description.
  std::string name = &entries == &cardEntries ? "card entry" : "password entry";
  if (const DataField* description = entries.FindField("Description")) {
    name += " \"" + std::string(stored[static_cast<std::size_t>(description->Index())].AsText()) + "\"";
  }
  KeepPreviousVersion(fields, stored, posted, clock_ ? clock_() : std::time(nullptr), historyDepth_, name);
}

// Brings the document back to an empty, untitled vault. The tables are restructured while closed,
// and listeners are told last, when all the state is in place. The master and lock passwords are
// not touched here.
void VaultDocument::NewVault() {
  CloseTables();
  RebuildTables();
  OpenTables();
  fileName_ = kUntitled;
  diskVersion_.reset();
  ForgetBase();
  SetFileFormat(std::nullopt);
  chosenFormat_.reset();
  fileHadPassword_ = false;
  passwordChanged_ = false;
  passwordCaseCounts_ = true;
  released_ = false;
  // Wiped before it is cleared, because clear alone leaves the characters in the string's buffer.
  WipeText(keptRecords_);
  keptRecords_.clear();
  attachments_.Clear();
  ForgetSealing();
  TellUnsavedChanges();
}

void VaultDocument::ForgetBase() {
  // Its rows overwrite themselves as they go; its copies of the master password do not.
  for (LocalDataSet* table : tables_) table->ForgetBase();
  tablesKeepBase_ = false;
  if (copiedBase_) WipeText(copiedBase_->masterPassword);
  copiedBase_.reset();
  WipeText(baseMasterPassword_);
  baseMasterPassword_.clear();
}

void VaultDocument::SetFileFormat(std::optional<VaultFormat> format) {
  fileFormat_ = format;
  if (window_) window_->ShowFileFormat(format);
}

// With the parameters gone as well as the key, the next SealingKey call derives with a new salt.
void VaultDocument::ForgetSealing() {
  sealedKdf_.reset();
  sealing_.reset();
  sealedKey_.reset();
}

// A format-2 vault without a master password is not judged, as its key comes from no password.
// Without known parameters the answer is false too.
bool VaultDocument::SealedKdfBelowPolicy() const {
  const bool sealed =
      fileFormat_ == VaultFormat::Sealed || (fileFormat_ == VaultFormat::Format2 && !masterPassword_.empty());
  return sealed && sealedKdf_ && !sealedKdf_->CostsAtLeast(LeastSealedKdf());
}

// An explicit choice wins. Otherwise an older file keeps its format only while nothing speaks
// against it, and format 2 stays format 2. New vaults, and older files that gain their first
// password, follow keepNewVaultsCompatible_. For example, a compatible file without a password
// that is given one fails the inner test, passes the return of Format2 and reaches the last line.
VaultFormat VaultDocument::SaveFormat() const {
  if (chosenFormat_) return *chosenFormat_;
  const bool passwordGained = !fileHadPassword_ && !masterPassword_.empty();
  if (fileFormat_ && *fileFormat_ != VaultFormat::Format2) {
    // A format-1 sealed vault whose password changes moves to the exact rule of format 2; a
    // compatible one stays readable by older versions, which compare a-z = A-Z.
    const bool sealedPasswordChanges = *fileFormat_ == VaultFormat::Sealed && passwordChanged_;
    const bool sealedLosesPassword = *fileFormat_ == VaultFormat::Sealed && masterPassword_.empty();
    // OldFormatLosses comes last because it walks the rows of the tables; the cheap tests before
    // it often settle the matter.
    if (!passwordGained && !sealedPasswordChanges && !sealedLosesPassword &&
        OldFormatLosses(*fileFormat_).empty()) {
      return *fileFormat_;
    }
    if (!passwordGained) return VaultFormat::Format2;
  } else if (fileFormat_) {
    return VaultFormat::Format2;
  }
  return keepNewVaultsCompatible_ ? VaultFormat::Compatible : VaultFormat::Format2;
}

// Tells whether the vault is bound to an older format, which is narrower than SaveFormat naming
// one. A compatible file opened without an explicit choice or a new password gives false: it may
// still move to format 2 at the next save, so TextRefusal does not hold its texts to the old
// limits.
bool VaultDocument::KeepsOlderFormat() const {
  if (chosenFormat_) return *chosenFormat_ != VaultFormat::Format2;
  const bool passwordGained = !fileHadPassword_ && !masterPassword_.empty();
  return keepNewVaultsCompatible_ && (!fileFormat_ || passwordGained) &&
         SaveFormat() == VaultFormat::Compatible;
}

void VaultDocument::SetSaveFormat(VaultFormat format) {
  // Sealing in format 1 needs a password to derive from. The choice made here overrides the rules
  // in SaveFormat until NewVault clears it.
  if (format == VaultFormat::Sealed && masterPassword_.empty()) {
    throw Exception("A vault without a master password cannot be sealed");
  }
  chosenFormat_ = format;
}

namespace {

const char* FormatTitle(VaultFormat format) {
  return format == VaultFormat::Compatible ? "the compatible format" : "format-1 sealed";
}

}  // namespace

// Returns one sentence for each value an older format would drop or alter; an empty list means the
// vault fits, and SaveFormat relies on that. The format argument only affects the wording, as both
// older formats share the same fields and code page.
std::vector<std::string> VaultDocument::OldFormatLosses(VaultFormat format) const {
  std::vector<std::string> losses;
  const struct {
    const LocalDataSet* table;
    VaultTable kind;
    const char* noun;
  } tables[] = {{&passwordCategories, VaultTable::PasswordCategories, "password category"},
                {&passwordEntries, VaultTable::PasswordEntries, "password entry"},
                {&cardEntries, VaultTable::CardEntries, "card entry"},
                {&cardCategories, VaultTable::CardCategories, "card category"}};
  for (const auto& [table, kind, noun] : tables) {
    if (!table->Active()) continue;
    const int description = table->FindField("Description") ? table->FieldByName("Description").Index() : -1;
    const auto nameOf = [&](const Row& row) {
      return description >= 0 ? std::string(row[static_cast<std::size_t>(description)].AsText())
                              : std::string();
    };
    // Relies on field order: fields from this index on have no place in the older formats, those
    // before it are checked for characters and width.
    const int oldFields = static_cast<int>(OldFormatFieldCount(kind, table->StoreFields()));
    for (const Row* row : table->NaturalRows()) {
      for (int f = 0; f < table->FieldCount(); ++f) {
        const DataField& field = table->Fields(f);
        const FieldValue& value = (*row)[static_cast<std::size_t>(f)];
        if (f >= oldFields) {
          // An identity the older formats lack is made again when such a file is read.
          if (SameFieldName(field.FieldName(), "History") && !value.IsNull()) {
            // Counted where it can be, so the user learns how much goes.
            std::vector<EntryVersion> versions;
            try {
              // A history that cannot be parsed leaves versions empty. The loss is still reported,
              // only without a number.
              versions = ParseEntryHistory(value.AsText());
            } catch (const EConvertError&) {
            }
            // Counted before the wipe, since the parsed versions may hold earlier passwords and
            // are not kept for the message.
            const std::size_t count = versions.size();
            WipeEntryHistory(versions);
            const std::string what = count == 1 ? "its earlier version (History) is"
                                     : count == 0
                                         ? "its earlier versions (History) are"
                                         : "its " + std::to_string(count) + " earlier versions (History) are";
            losses.push_back(std::string(noun) + " \"" + nameOf(*row) + "\": " + what +
                             " kept only in vault format 2");
          } else if (!value.IsNull() && !SameFieldName(field.FieldName(), "UUID")) {
            losses.push_back(std::string(noun) + " \"" + nameOf(*row) + "\": " + field.FieldName() +
                             " is kept only in vault format 2");
          }
          continue;
        }
        if (!value.IsText()) continue;
        const std::string_view text = value.AsText();
        // Shortcut for the common case: ASCII has the same bytes in both encodings, so text.size()
        // is already the width in the file and no conversion is needed.
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
            (field.DataType() != FieldType::ftString ||
             text.size() <= static_cast<std::size_t>(field.Size()))) {
          continue;
        }
        const std::optional<std::string> bytes = Utf8ToCp1252(text);
        std::string why;
        // Width is measured after conversion. Thirty "é" take 60 bytes as UTF-8 but 30 in
        // Windows-1252, so they fit a field of size 30.
        if (!bytes) {
          why = "holds characters Windows-1252 lacks";
        } else if (field.DataType() == FieldType::ftString &&
                   bytes->size() > static_cast<std::size_t>(field.Size())) {
          why = "holds " + std::to_string(bytes->size()) + " characters, more than the " +
                std::to_string(field.Size()) + " of " + FormatTitle(format);
        }
        if (why.empty()) continue;
        losses.push_back(std::string(noun) + " \"" + nameOf(*row) + "\": " + field.FieldName() + " " + why);
      }
    }
  }
  return losses;
}

// Returns the reason a text cannot be stored, or nullopt when it can. A vault bound to an older
// format is limited in Windows-1252 characters, any other in UTF-8 bytes, so the same text may
// pass one and fail the other.
std::optional<std::string> VaultDocument::TextRefusal(const FieldDef& def, std::string_view text) const {
  if (!IsUtf8(text)) return def.name + ": the text is not valid UTF-8";
  if (KeepsOlderFormat()) {
    // UUID is exempt because a lost one is made again on reading, whereas other format-2 fields
    // would lose what the user typed.
    if (IsFormat2FieldName(def.name) && !SameFieldName(def.name, "UUID")) {
      return def.name + ": a vault kept in " + std::string(FormatTitle(SaveFormat())) + " cannot store it";
    }
    // The text may be a secret: its Windows-1252 form is wiped.
    std::optional<std::string> bytes = Utf8ToCp1252(text);
    if (!bytes) {
      return def.name + ": the text holds a character that a vault kept in " +
             std::string(FormatTitle(SaveFormat())) + " cannot store (Windows-1252 only)";
    }
    const std::size_t characters = bytes->size();
    WipeText(*bytes);
    // A size of 0 means no width to check against.
    if (def.type == FieldType::ftString && def.size > 0 && characters > static_cast<std::size_t>(def.size)) {
      return def.name + " holds at most " + std::to_string(def.size) + " characters, not " +
             std::to_string(characters);
    }
    return std::nullopt;
  }
  if (text.size() > TextLimit(def)) {
    return def.name + " holds at most " + std::to_string(TextLimit(def)) + " bytes, not " +
           std::to_string(text.size());
  }
  return std::nullopt;
}

void VaultDocument::SetMasterPassword(std::string password) {
  // Setting the same password again changes nothing: the salt and the derived key stay, and the
  // vault does not count as having a new password. A different one also switches to the exact
  // comparison in IsLocked.
  if (password != masterPassword_) {
    passwordChanged_ = true;
    passwordCaseCounts_ = true;
    // A new password needs a new key, and gets a new salt and a new vault's parameters with it.
    sealing_.reset();
    sealedKey_.reset();
    WipeText(masterPassword_);
    masterPassword_ = std::move(password);
  }
  WipeText(password);  // a short one leaves its characters behind when moved
}

// Returns the key for this save, deriving it only when none is held, since key derivation is slow
// by design. The reference points into sealedKey_ and is good until that is reset, as by
// SetLocked, Release or SetMasterPassword.
const SealedVaultKey& VaultDocument::SealingKey(std::uint8_t version) {
  // A key of the other version, or kept from an old file, is no key for this save.
  if (sealedKey_ && sealedKey_->Version() != version) sealedKey_.reset();
  if (sealing_ && sealing_->version != version) sealing_.reset();
  if (!sealedKey_) {
    // After a lock the key is gone but its parameters remain, so the same salt and costs give the
    // same key again.
    if (sealing_) {
      sealedKey_.emplace(SealedVaultKey::Derive(masterPassword_, sealing_->kdf, sealing_->salt, version));
    } else {
      // A vault without a password takes kNoPasswordKdf even when newVaultKdf_ is set.
      const KdfParameters kdf = masterPassword_.empty() ? kNoPasswordKdf
                                : newVaultKdf_          ? *newVaultKdf_
                                                        : NewVaultKdfParameters();
      sealedKey_.emplace(SealedVaultKey::DeriveWithNewSalt(masterPassword_, kdf, version));
      // Remembered so that a later derivation repeats this one instead of drawing another salt.
      sealing_ = SealingParameters{sealedKey_->Kdf(), sealedKey_->Salt(), version};
    }
  }
  return *sealedKey_;
}

bool VaultDocument::IsModified() const {
  int changes = 0;
  for (const LocalDataSet* table : tables_) changes += table->ChangeCount();
  return changes > 0;
}

void VaultDocument::PostPending() {
  for (LocalDataSet* table : tables_) {
    if (table->State() == dsEdit || table->State() == dsInsert) table->Post();
  }
}

// Records how many changes the callback made in each table, so that UndoChangeGroup can take them
// back together. If it adds one change to the categories and three to the entries, the group holds
// two records, with 1 and 3. Should the callback throw, the group stays empty, because it was
// cleared first.
void VaultDocument::PostAsOneChange(const std::function<void()>& change) {
  changeGroup_.clear();
  std::array<int, 4> before{};
  for (std::size_t t = 0; t < tables_.size(); ++t) before[t] = tables_[t]->ChangeCount();
  change();
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    const int changes = tables_[t]->ChangeCount() - before[t];
    if (changes > 0) changeGroup_.push_back({tables_[t], changes, tables_[t]->ChangeSerial()});
  }
}

// The given table must belong to the group, and no table of the group may have moved on: one later
// change in any of them alters its serial and rules the group out.
bool VaultDocument::CanUndoChangeGroup(const ClientDataSet& table) const {
  return std::any_of(changeGroup_.begin(), changeGroup_.end(), [&](const GroupedChanges& g) { return g.table == &table; }) &&
         std::all_of(changeGroup_.begin(), changeGroup_.end(),
                     [](const GroupedChanges& g) { return g.table->ChangeSerial() == g.serial; });
}

bool VaultDocument::UndoChangeGroup(const ClientDataSet& table) {
  // Asked before the exchange, which empties the group. The group is used up even when the undo is
  // refused.
  const bool current = CanUndoChangeGroup(table);
  const auto group = std::exchange(changeGroup_, {});
  if (!current) return false;
  bool categoriesChanged = false;
  for (const GroupedChanges& g : group) {
    categoriesChanged = categoriesChanged || g.table == &passwordCategories || g.table == &cardCategories;
    const ControlsPause pause(*g.table);  // one refresh of the views per table
    for (int i = 0; i < g.changes; ++i) g.table->UndoLastChange(false);
  }
  if (window_) {
    window_->SetSaveEnabled(IsModified());
    if (categoriesChanged) window_->RebuildCategoryTree();
  }
  TellUnsavedChanges();
  return true;
}

void VaultDocument::DropChanges() {
  bool categoriesChanged = false;
  for (LocalDataSet* table : tables_) {
    // An open edit is cancelled before the count is looked at, so it goes even in a table without
    // posted changes.
    if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    if (table->ChangeCount() == 0) continue;
    categoriesChanged = categoriesChanged || table == &passwordCategories || table == &cardCategories;
    // One refresh of the views for all the changes taken back.
    const ControlsPause pause(*table);
    // Runs until UndoLastChange reports that nothing is left to take back.
    while (table->UndoLastChange(false)) {
    }
  }
  TellUnsavedChanges();
  if (!window_) return;
  window_->SetSaveEnabled(IsModified());
  if (categoriesChanged) window_->RebuildCategoryTree();
}

void VaultDocument::CloseTables() {
  for (LocalDataSet* table : tables_) table->Close();
}

void VaultDocument::OpenTables() {
  for (LocalDataSet* table : tables_) table->Open();
}

void VaultDocument::RebuildTables() {
  for (LocalDataSet* table : tables_) table->Restructure();
}

bool VaultDocument::IsLocked() const {
  // Has to come first: Release empties the master password, and two empty passwords would
  // otherwise compare as unlocked.
  if (released_) return true;
  if (!passwordCaseCounts_) return !SamePassword(lockPassword_, masterPassword_);
  // The vault is locked while the two passwords differ. With an empty master password, clearing
  // lockPassword_ leaves both equal, so such a vault cannot be locked. The normalized forms are
  // only made when the raw bytes differ.
  return lockPassword_ != masterPassword_ &&
         NormalizedPassword(lockPassword_) != NormalizedPassword(masterPassword_);
}

// Drops the contents of a locked vault from memory, keeping fileName_ so that ReadReleasedFile can
// load them again. Returns false and changes nothing unless every condition below holds.
bool VaultDocument::Release() {
  if (released_ || !IsLocked()) return false;
  // Only what the file holds entirely may go: a sealed file (a compatible one is no safer on disk
  // than in memory) that this vault read or wrote, and nothing since.
  const bool sealed =
      fileFormat_ == VaultFormat::Sealed || (fileFormat_ == VaultFormat::Format2 && !masterPassword_.empty());
  const bool fileHoldsAll = sealed && diskVersion_ && HasBase() && !IsModified() && !passwordChanged_ &&
                            (!chosenFormat_ || *chosenFormat_ == *fileFormat_);
  if (!fileHoldsAll) return false;
  for (const LocalDataSet* table : tables_) {
    if (table->State() != dsBrowse) return false;  // an edit in progress is a change too
  }
  // The tables' stores go, and their values are overwritten as they go.
  CloseTables();
  RebuildTables();
  OpenTables();
  ForgetBase();
  attachments_.Clear();
  // The derived key opens the file just as the password does, so it goes too.
  sealedKey_.reset();
  WipeMemory(masterPassword_.data(), masterPassword_.size());
  masterPassword_.clear();
  released_ = true;
  return true;
}

bool VaultDocument::ReadReleasedFile() {
  try {
    ReadFile(fileName_, true);
  } catch (const EPasswordCancelled&) {
    return false;
  }
  return true;
}

// Locking empties lockPassword_ so that it no longer matches, and drops the derived key. Unlocking
// copies the master password without asking, so the caller must have checked the user first.
void VaultDocument::SetLocked(bool value) {
  if (value) {
    WipeMemory(lockPassword_.data(), lockPassword_.size());
    lockPassword_.clear();
    sealedKey_.reset();
  } else {
    lockPassword_ = masterPassword_;
  }
}

bool VaultDocument::ExecutePasswordDlg() {
  // Without a dialog nobody can enter a password, which counts as a refusal.
  if (passwordDlg_ == nullptr) return false;
  if (!passwordCaseCounts_) return passwordDlg_->Execute(lockPassword_, promptFileName_);
  // Normalized once here, so the check has only the typed text to convert. It lives until the
  // dialog returns, as the lambda refers to it.
  const std::string expected = NormalizedPassword(lockPassword_);
  return passwordDlg_->ExecuteWithCheck(
      [&](std::string_view typed) { return NormalizedPassword(typed) == expected; }, promptFileName_);
}

void VaultDocument::CopyField(std::optional<int> senderTag) {
  const int tag = senderTag.value_or(fieldToCopy_);
  // Depends on the tag values: those from ftagAccount to ftagCustomerID belong to password
  // entries, and everything outside that range is looked up in the card entries.
  const LocalDataSet& table = tag >= ftagAccount && tag <= ftagCustomerID ? passwordEntries : cardEntries;
  const std::string text = table.FieldByName(FieldNameOfTag(tag)).AsString();
  const ClipboardContent content = tag == ftagPassword ? ClipboardContent::Password
                                   : tag == ftagNumber ? ClipboardContent::CardNumber
                                                       : ClipboardContent::Text;
  if (clipboard_) clipboard_->SetText(text, content);
}

ClientDataSet* VaultDocument::CurrentCategoryTable() const {
  if (!window_) return nullptr;
  switch (window_->CurrentTabIndex()) {
    case 0:
      // The cast is needed because this const method hands out a table the caller may change.
      return const_cast<LocalDataSet*>(&passwordCategories);
    case 1:
      return const_cast<LocalDataSet*>(&cardCategories);
    default: return nullptr;
  }
}

// Also serves deletions. The button follows IsModified instead of simply being switched on, so it
// is right in either direction.
void VaultDocument::AllDataSetsAfterPost(ClientDataSet&) {
  if (window_) window_->SetSaveEnabled(IsModified());
  TellUnsavedChanges();
}

void VaultDocument::CategoriesAfterClose(ClientDataSet& dataSet) {
  // Only the table of the visible tab may touch the tree; closing the other one would otherwise
  // clear a tree that is not its own.
  if (window_ && CurrentCategoryTable() == &dataSet) {
    window_->ClearCategoryTree("All " + window_->CurrentTabCaption());
  }
}

void VaultDocument::CategoriesAfterOpen(ClientDataSet& dataSet) {
  if (window_ && CurrentCategoryTable() == &dataSet) window_->RebuildCategoryTree();
}

void VaultDocument::ItemsAfterOpen(ClientDataSet& dataSet) {
  // The list grid keeps the table's sort direction in sortDescending; a freshly opened table starts unsorted
  // and ascending.
  dataSet.IndexDefs().Clear();
  dataSet.sortDescending = false;
}

void VaultDocument::ItemsNewRecord(ClientDataSet& dataSet) {
  // Stays 0 when there is no window or no node is selected.
  int category = 0;
  if (window_) {
    if (const std::optional<int> selected = window_->SelectedNodeData()) category = *selected;
  }
  // A table read from another layout may lack the field; a new row then simply has none.
  if (DataField* field = dataSet.FindField("Category")) field->SetAsInteger(category);
  GiveNewUuid(dataSet);
}

void VaultDocument::PasswordSourceDataChange(DataSetSource&, DataField*) {
  if (!window_) return;
  // An empty table has no current row to read, so the status text and browse button left by the
  // previous row are reset.
  if (!passwordEntries.Active() || passwordEntries.RecordCount() == 0) {
    window_->SetBrowseEnabled(false);
    window_->SetStatusText("");
    return;
  }
  const DataField* url = passwordEntries.FindField("URL");
  // A layout without a URL field is treated like an empty address, which also disables browsing.
  const std::string text = url ? url->AsString() : std::string();
  window_->SetBrowseEnabled(!text.empty());
  window_->SetStatusText(text);
}

void VaultDocument::CardSourceDataChange(DataSetSource&, DataField*) {
  if (!window_) return;
  // As for passwords, an empty table clears the status text; cards have no address, so the browse
  // button is left alone.
  if (!cardEntries.Active() || cardEntries.RecordCount() == 0) {
    window_->SetStatusText("");
    return;
  }
  const DataField* description = cardEntries.FindField("Description");
  window_->SetStatusText(description ? description->AsString() : std::string());
}

}  // namespace kelvane

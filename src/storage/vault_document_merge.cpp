/*
 * Plans and applies merges between versions of a vault, including a file that changed on disk
 * under the open document. MergeIntoVault and MergeFileChanges both go through MergeVersionInto,
 * which plans first, then changes the tables, the attachment bytes and the master password. The
 * document remembers the file's last known content as the merge base, either in its tables or as a
 * copied snapshot, and BaseVersion hides which. MergeFileChanges reads the file into a second
 * document, merges it against that base, and then makes the file's content the new base.
 */
#include "storage/vault_document_merge.h"

#include <algorithm>
#include <string>

#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/secure_memory.h"

namespace kelvane {

namespace {

constexpr const char* kPairNames[] = {"password", "card"};

// The ID, Description, Parent and Category columns are required and throw when missing; UUID and
// History give -1 instead. The result points at the field definitions of entries, so that table
// must outlive it.
MergeColumns ColumnsOf(const ClientDataSet& categories, const ClientDataSet& entries, const char* pairName) {
  const auto index = [&](const ClientDataSet& table, const char* field, const char* tableName) {
    const DataField* found = table.FindField(field);
    if (!found) {
      throw Exception(std::string("Cannot merge: the ") + pairName + " " + tableName + " have no field " + field);
    }
    return found->Index();
  };
  const auto uuid = [](const ClientDataSet& table) {
    const DataField* found = table.FindField("UUID");
    return found ? found->Index() : -1;
  };
  return {index(categories, "ID", "categories"),
          index(categories, "Description", "categories"),
          index(categories, "Parent", "categories"),
          index(entries, "Category", "entries"),
          index(entries, "Description", "entries"),
          uuid(categories),
          uuid(entries),
          entries.FindField("History") ? entries.FindField("History")->Index() : -1,
          &entries.StoreFields()};
}

// Order counts as well as name and type: the column indexes are taken from ours alone and then
// used on the rows of every version. Field sizes are not compared.
bool SameFields(const ClientDataSet& a, const ClientDataSet& b) {
  if (a.FieldCount() != b.FieldCount()) return false;
  for (int i = 0; i < a.FieldCount(); ++i) {
    if (a.Fields(i).FieldName() != b.Fields(i).FieldName() || a.Fields(i).DataType() != b.Fields(i).DataType()) {
      return false;
    }
  }
  return true;
}

}  // namespace

VaultVersion VersionOf(const VaultDocument& vault) {
  VaultVersion version;
  version.passwords = {vault.passwordCategories.NaturalRows(), vault.passwordEntries.NaturalRows()};
  version.cards = {vault.cardCategories.NaturalRows(), vault.cardEntries.NaturalRows()};
  version.masterPassword = vault.MasterPassword();
  return version;
}

namespace {

// A base document wins over baseVersion; with neither, the merge is two-way. A baseVersion is not
// checked for its fields: MergeFileChanges draws it from this vault's tables or from a file that
// passed this check.
VaultMerge PlanVersionMerge(const VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base,
                            const VaultVersion* baseVersion) {
  const LocalDataSet* const ourTables[] = {&ours.passwordCategories, &ours.passwordEntries,
                                           &ours.cardCategories, &ours.cardEntries};
  for (const VaultDocument* other : {&theirs, base}) {
    if (!other) continue;
    const LocalDataSet* const otherTables[] = {&other->passwordCategories, &other->passwordEntries,
                                               &other->cardCategories, &other->cardEntries};
    for (int t = 0; t < 4; ++t) {
      if (!SameFields(*ourTables[t], *otherTables[t])) {
        // The tables stand in pairs, so t = 3 gives kPairNames[1] and an odd remainder: "card
        // entries".
        throw Exception("Cannot merge \"" + other->FileName() + "\" into \"" + ours.FileName() + "\": its " +
                        kPairNames[t / 2] + (t % 2 == 0 ? " categories" : " entries") + " have other fields");
      }
    }
  }
  const MergeColumns passwordColumns =
      ColumnsOf(ours.passwordCategories, ours.passwordEntries, kPairNames[0]);
  const MergeColumns cardColumns = ColumnsOf(ours.cardCategories, ours.cardEntries, kPairNames[1]);
  // Declared outside the condition because baseVersion may point at it until MergeVaults returns.
  const VaultVersion baseOfDocument = base ? VersionOf(*base) : VaultVersion{};
  if (base) baseVersion = &baseOfDocument;
  return MergeVaults(baseVersion, VersionOf(ours), VersionOf(theirs), passwordColumns, cardColumns);
}

VaultMerge MergeVersionInto(VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base,
                            const VaultVersion* baseVersion, UndecidedPassword undecided) {
  // Edits in progress are ended before planning, so that the plan is made from the rows it will be
  // applied to.
  for (LocalDataSet* table : ours.Tables()) table->CheckBrowseMode();
  VaultMerge merge = PlanVersionMerge(ours, theirs, base, baseVersion);
  // Only an undecided outcome is open to the caller's choice; a password the merge could decide on
  // stands.
  if (merge.password == PasswordOutcome::Undecided && undecided == UndecidedPassword::TakeTheirs) {
    merge.masterPassword = theirs.MasterPassword();
  }
  // Categories first, so that an entry's new category exists when the entry appears.
  ours.passwordCategories.ApplyRowChanges(merge.passwords.categories.removed,
                                          std::move(merge.passwords.categories.added));
  // The added rows are handed over by move, so callers must not read them from the returned merge.
  ours.passwordEntries.ApplyRowChanges(merge.passwords.entries.removed,
                                       std::move(merge.passwords.entries.added));
  ours.cardCategories.ApplyRowChanges(merge.cards.categories.removed,
                                      std::move(merge.cards.categories.added));
  ours.cardEntries.ApplyRowChanges(merge.cards.entries.removed, std::move(merge.cards.entries.added));
  // Rows taken from theirs may hold files that only theirs has.
  ours.AddAttachmentBytesOf(theirs);
  if (merge.masterPassword != ours.MasterPassword()) {
    const bool locked = ours.IsLocked();
    ours.SetMasterPassword(merge.masterPassword);
    // The user who unlocked ours knows ours; the vault stays as open (or locked) as it was.
    ours.SetLocked(locked);
  }
  return merge;
}

// Answers the question for a vault's password with the password of the vault it is merged into,
// and asks the user only when that is not it.
class KnownPasswordPrompt : public PasswordPrompt {
 public:
  // known is only viewed, so its string must outlive the prompt. user may be null: an unknown
  // password then gives false, which the read turns into EPasswordCancelled.
  KnownPasswordPrompt(std::string_view known, PasswordPrompt* user) : known_(known), user_(user) {}
  bool Execute(std::string_view expectedPassword, std::string_view fileName) override {
    if (SamePassword(expectedPassword, known_)) return true;
    return user_ && user_->Execute(expectedPassword, fileName);
  }
  // A sealed file offers no password to compare with, so the known one is tried by opening the
  // file. The check also accepts when it meets damage, which the read throws afterwards, so the
  // user is not asked in vain.
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) override {
    if (accepts(known_)) return true;
    return user_ && user_->ExecuteWithCheck(accepts, fileName);
  }

 private:
  std::string_view known_;
  PasswordPrompt* user_;
};

// Keeps what a vault read reports, so that a failed read can be thrown.
class FailureRecord : public MessageSink {
 public:
  // Refused passwords: the read's own text speaks of a new file being made, which no merge does.
  void ShowError(std::string_view) override { failure = kInvalidPasswordOrDamaged; }
  void ShowException(const std::exception& e) override { failure = e.what(); }
  // Holds the last report; empty means that the read reported nothing.
  std::optional<std::string> failure;
};

}  // namespace

// Unlike the result of MergeIntoVault, this one still holds its added rows, as nothing has been
// applied.
VaultMerge PlanMergeIntoVault(const VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base) {
  return PlanVersionMerge(ours, theirs, base, nullptr);
}

VaultMerge MergeIntoVault(VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base,
                          UndecidedPassword undecided) {
  return MergeVersionInto(ours, theirs, base, nullptr, undecided);
}

// To be called when the tables equal the file, as after a read or a save. The old base goes first:
// a copiedBase_ left behind would hide the tables' base, since BaseVersion looks at it first.
void VaultDocument::KeepBase() {
  ForgetBase();
  for (LocalDataSet* table : tables_) table->KeepBase();
  tablesKeepBase_ = true;
  baseMasterPassword_ = masterPassword_;
}

// One table without its base is enough for false, because a three-way merge needs the base rows of
// all of them.
bool VaultDocument::HasBase() const {
  if (copiedBase_) return true;
  return tablesKeepBase_ && std::all_of(tables_.begin(), tables_.end(),
                                        [](const LocalDataSet* table) { return table->HasBase(); });
}

// Ask HasBase first; this does not check that there is a base to return.
VaultVersion VaultDocument::BaseVersion() const {
  if (copiedBase_) return copiedBase_->View();
  VaultVersion version;
  version.passwords = {passwordCategories.BaseRows(), passwordEntries.BaseRows()};
  version.cards = {cardCategories.BaseRows(), cardEntries.BaseRows()};
  version.masterPassword = baseMasterPassword_;
  return version;
}

// Compares content, not just times. False for a vault with no file yet, and also when the file's
// version cannot be read now.
bool VaultDocument::FileChangedOnDisk() const {
  return diskVersion_ && ChangedSinceRead(diskVersion_->realName);
}

// Failures reach the caller as exceptions, whether OpenFile throws them or only reports them to
// its message sink.
void VaultDocument::ReadOtherVersion(const std::string& fileName, VaultDocument& other) const {
  KnownPasswordPrompt prompt(masterPassword_, passwordDlg_);
  FailureRecord failures;
  // The prompt and the record live only for this read.
  struct Services {
    VaultDocument& document;
    ~Services() {
      document.SetPasswordDlg(nullptr);
      document.SetMessageSink(nullptr);
    }
  } services{other};
  // Set once services exists, which is destroyed before prompt and failures, so even a throw from
  // OpenFile leaves other with no pointer to either.
  other.SetPasswordDlg(&prompt);
  other.SetMessageSink(&failures);
  other.OpenFile(fileName);
  // OpenFile returns normally after a refused password or rows that do not fit, so the record must
  // be asked. A missing diskVersion_ catches a read that ended without a file and without a
  // report.
  if (failures.failure || !other.diskVersion_) {
    other.NewVault();
    throw EFOpenError(failures.failure.value_or(kInvalidPasswordOrDamaged));
  }
}

// Returns nothing when there is no base or no change on disk. The file is read completely before
// this vault is touched, so a failed read leaves it as it was.
std::optional<VaultMerge> VaultDocument::MergeFileChanges() {
  if (!HasBase() || !FileChangedOnDisk()) return std::nullopt;
  VaultDocument theirs;
  ReadOtherVersion(diskVersion_->realName, theirs);

  for (LocalDataSet* table : tables_) table->CheckBrowseMode();
  // Must be read before the merge, whose own edits are posted as changes, and after pending edits
  // are posted, so that those count. The password is asked separately because it is not in the
  // tables.
  const bool hadChanges = IsModified() || passwordChanged_;
  const VaultVersion baseVersion = BaseVersion();
  VaultMerge merge = MergeVersionInto(*this, theirs, nullptr, &baseVersion, UndecidedPassword::KeepOurs);
  // From here the merged file counts as known. Otherwise the next save would take it for a foreign
  // change and refuse, or keep a conflict copy.
  diskVersion_ = theirs.diskVersion_;
  if (!hadChanges) {
    // Nothing of ours was unsaved: the vault is the file's content now, as if read again.
    for (LocalDataSet* table : tables_) table->MergeChangeLog();
    passwordChanged_ = false;
    KeepBase();
    // KeepBase has just taken our password as the base's. The merge may have kept ours although
    // the file has another, and the base must hold the file's.
    WipeText(baseMasterPassword_);
    baseMasterPassword_ = theirs.MasterPassword();
  } else {
    // Our changes stay on top of the file's content, which is the base now.
    const auto copy = [](const ClientDataSet& table) {
      // Rows are copied because theirs, which owns them, ends with this call.
      std::vector<Row> rows;
      for (const Row* row : table.NaturalRows()) rows.push_back(*row);
      return rows;
    };
    ForgetBase();
    // KeepBase would wrongly count our unsaved changes as part of the file. If the base held A, we
    // added B and the file gained C, the tables now hold A, B and C but the new base A and C, so B
    // is still ours in the next merge.
    copiedBase_ =
        VaultSnapshot{copy(theirs.passwordCategories), copy(theirs.passwordEntries),
                      copy(theirs.cardCategories), copy(theirs.cardEntries), theirs.MasterPassword()};
  }
  // A master password the merge kept against the file's is one the file does not hold yet.
  if (masterPassword_ != theirs.MasterPassword()) passwordChanged_ = true;
  // Comes after the last use of the rows and password of theirs.
  theirs.NewVault();
  TellUnsavedChanges();
  return merge;
}

}  // namespace kelvane

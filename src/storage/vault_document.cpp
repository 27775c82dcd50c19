#include "storage/vault_document.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/secure_memory.h"
#include "storage/vault_tables.h"

namespace kelvane {

namespace {

const char* FieldNameOfTag(int tag) {
  switch (tag) {
    case ftagAccount: return "Account";
    case ftagPassword: return "Password";
    case ftagCustomerID: return "CustomerID";
    case ftagNumber: return "Number";
    default: return "Expiration";
  }
}

}  // namespace

VaultDocument::VaultDocument() {
  lcldtstPwdCat.Name = "lcldtstPwdCat";
  lcldtstPwd.Name = "lcldtstPwd";
  lcldtstCardCat.Name = "lcldtstCardCat";
  lcldtstCards.Name = "lcldtstCards";
  dtstTemp.Name = "dtstTemp";
  DefineCategoryFields(lcldtstPwdCat.FieldItems());
  DefinePasswordFields(lcldtstPwd.FieldItems());
  DefineCategoryFields(lcldtstCardCat.FieldItems());
  DefineCardFields(lcldtstCards.FieldItems());
  DefineCardFields(dtstTemp.FieldItems());
  for (LocalDataSet* table : {&lcldtstPwdCat, &lcldtstPwd, &lcldtstCardCat, &lcldtstCards, &dtstTemp}) {
    table->Loaded();
  }
  dtsrcPwdCat.SetDataSet(&lcldtstPwdCat);
  dtsrcPwd.SetDataSet(&lcldtstPwd);
  dtsrcCardCat.SetDataSet(&lcldtstCardCat);
  dtsrcCards.SetDataSet(&lcldtstCards);
  BindHandlers();
  StartEmpty();
}

VaultDocument::~VaultDocument() {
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
  tables_ = {&lcldtstPwd, &lcldtstPwdCat, &lcldtstCards, &lcldtstCardCat};
  NewVault();
  opened_ = false;
}

void VaultDocument::WriteUnsaved() {
  PostPending();
  // Written without asking, to whatever FileName is ("Untitled" lands in the current folder);
  // any question to the user comes before, from the main window. Nobody is left to ask about a
  // file another program changed meanwhile: both versions are kept.
  if (IsModified()) SaveToFile(fileName_, ChangedOnDisk::KeepOtherVersion);
}

void VaultDocument::BindHandlers() {
  for (LocalDataSet* items : {&lcldtstPwd, &lcldtstCards}) {
    items->AfterOpen = [this](ClientDataSet& d) { ItemsAfterOpen(d); };
    items->OnNewRecord = [this](ClientDataSet& d) { ItemsNewRecord(d); };
  }
  for (LocalDataSet* categories : {&lcldtstPwdCat, &lcldtstCardCat}) {
    categories->AfterOpen = [this](ClientDataSet& d) { CategoriesAfterOpen(d); };
    categories->AfterClose = [this](ClientDataSet& d) { CategoriesAfterClose(d); };
  }
  for (LocalDataSet* table : {&lcldtstPwd, &lcldtstPwdCat, &lcldtstCards, &lcldtstCardCat}) {
    table->AfterPost = [this](ClientDataSet& d) { AllDataSetsAfterPost(d); };
    table->AfterDelete = [this](ClientDataSet& d) { AllDataSetsAfterPost(d); };
  }
  dtsrcPwd.OnDataChange = [this](DataSetSource& s, DataField* f) { dtsrcPwdDataChange(s, f); };
  dtsrcCards.OnDataChange = [this](DataSetSource& s, DataField* f) { dtsrcCardsDataChange(s, f); };
}

void VaultDocument::UnbindHandlers() {
  for (LocalDataSet* table : {&lcldtstPwdCat, &lcldtstPwd, &lcldtstCardCat, &lcldtstCards, &dtstTemp}) {
    table->AfterOpen = nullptr;
    table->AfterClose = nullptr;
    table->AfterPost = nullptr;
    table->AfterDelete = nullptr;
    table->OnNewRecord = nullptr;
  }
  dtsrcPwd.OnDataChange = nullptr;
  dtsrcCards.OnDataChange = nullptr;
}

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
  released_ = false;
  ForgetSealing();
  TellUnsavedChanges();
}

void VaultDocument::ForgetBase() {
  // Its rows overwrite themselves as they go; its copy of the master password does not.
  if (base_) WipeText(base_->masterPassword);
  base_.reset();
}

void VaultDocument::SetFileFormat(std::optional<VaultFormat> format) {
  fileFormat_ = format;
  if (window_) window_->ShowFileFormat(format);
}

void VaultDocument::ForgetSealing() {
  sealedKdf_.reset();
  sealing_.reset();
  sealedKey_.reset();
}

bool VaultDocument::SealedKdfBelowPolicy() const {
  return fileFormat_ == VaultFormat::Sealed && sealedKdf_ && !sealedKdf_->CostsAtLeast(LeastSealedKdf());
}

VaultFormat VaultDocument::SaveFormat() const {
  if (masterPassword_.empty()) return VaultFormat::Compatible;
  if (chosenFormat_) return *chosenFormat_;
  if (fileFormat_ && fileHadPassword_) return *fileFormat_;
  return keepNewVaultsCompatible_ ? VaultFormat::Compatible : VaultFormat::Sealed;
}

void VaultDocument::SetSaveFormat(VaultFormat format) {
  if (format == VaultFormat::Sealed && masterPassword_.empty()) {
    throw Exception("A vault without a master password cannot be sealed");
  }
  chosenFormat_ = format;
}

void VaultDocument::SetMasterPassword(std::string password) {
  if (password != masterPassword_) {
    passwordChanged_ = true;
    // A new password needs a new key, and gets a new salt and a new vault's parameters with it.
    sealing_.reset();
    sealedKey_.reset();
    WipeText(masterPassword_);
    masterPassword_ = std::move(password);
  }
  WipeText(password);  // a short one leaves its characters behind when moved
}

const SealedVaultKey& VaultDocument::SealingKey() {
  if (!sealedKey_) {
    if (sealing_) {
      sealedKey_.emplace(SealedVaultKey::Derive(masterPassword_, sealing_->kdf, sealing_->salt));
    } else {
      const KdfParameters kdf = newVaultKdf_ ? *newVaultKdf_ : NewVaultKdfParameters();
      sealedKey_.emplace(SealedVaultKey::DeriveWithNewSalt(masterPassword_, kdf));
      sealing_ = SealingParameters{sealedKey_->Kdf(), sealedKey_->Salt()};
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

bool VaultDocument::CanUndoChangeGroup(const ClientDataSet& table) const {
  return std::any_of(changeGroup_.begin(), changeGroup_.end(), [&](const GroupedChanges& g) { return g.table == &table; }) &&
         std::all_of(changeGroup_.begin(), changeGroup_.end(),
                     [](const GroupedChanges& g) { return g.table->ChangeSerial() == g.serial; });
}

bool VaultDocument::UndoChangeGroup(const ClientDataSet& table) {
  const bool current = CanUndoChangeGroup(table);
  const auto group = std::exchange(changeGroup_, {});
  if (!current) return false;
  bool categoriesChanged = false;
  for (const GroupedChanges& g : group) {
    categoriesChanged = categoriesChanged || g.table == &lcldtstPwdCat || g.table == &lcldtstCardCat;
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
    if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    if (table->ChangeCount() == 0) continue;
    categoriesChanged = categoriesChanged || table == &lcldtstPwdCat || table == &lcldtstCardCat;
    // One refresh of the views for all the changes taken back.
    const ControlsPause pause(*table);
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

bool VaultDocument::IsLocked() const { return released_ || !SamePassword(lockPassword_, masterPassword_); }

bool VaultDocument::Release() {
  if (released_ || !IsLocked()) return false;
  // Only what the file holds entirely may go: a sealed file (a compatible one is no safer on disk
  // than in memory) that this vault read or wrote, and nothing since.
  const bool fileHoldsAll = fileFormat_ == VaultFormat::Sealed && diskVersion_ && base_ && !IsModified() &&
                            !passwordChanged_ && (!chosenFormat_ || *chosenFormat_ == VaultFormat::Sealed);
  if (!fileHoldsAll) return false;
  for (const LocalDataSet* table : tables_) {
    if (table->State() != dsBrowse) return false;  // an edit in progress is a change too
  }
  // The tables' stores go, and their values are overwritten as they go.
  CloseTables();
  RebuildTables();
  OpenTables();
  ForgetBase();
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
  return passwordDlg_ != nullptr && passwordDlg_->Execute(lockPassword_, promptFileName_);
}

void VaultDocument::CopyField(std::optional<int> senderTag) {
  const int tag = senderTag.value_or(tag_);
  const LocalDataSet& table = tag >= ftagAccount && tag <= ftagCustomerID ? lcldtstPwd : lcldtstCards;
  const std::string text = table.FieldByName(FieldNameOfTag(tag)).AsString();
  const ClipboardContent content = tag == ftagPassword ? ClipboardContent::Password
                                   : tag == ftagNumber ? ClipboardContent::CardNumber
                                                       : ClipboardContent::Text;
  if (clipboard_) clipboard_->SetText(text, content);
}

ClientDataSet* VaultDocument::CurrentCategoryTable() const {
  if (!window_) return nullptr;
  switch (window_->CurrentTabIndex()) {
    case 0: return const_cast<LocalDataSet*>(&lcldtstPwdCat);
    case 1: return const_cast<LocalDataSet*>(&lcldtstCardCat);
    default: return nullptr;
  }
}

void VaultDocument::AllDataSetsAfterPost(ClientDataSet&) {
  if (window_) window_->SetSaveEnabled(IsModified());
  TellUnsavedChanges();
}

void VaultDocument::CategoriesAfterClose(ClientDataSet& dataSet) {
  if (window_ && CurrentCategoryTable() == &dataSet) {
    window_->ClearCategoryTree("All " + window_->CurrentTabCaption());
  }
}

void VaultDocument::CategoriesAfterOpen(ClientDataSet& dataSet) {
  if (window_ && CurrentCategoryTable() == &dataSet) window_->RebuildCategoryTree();
}

void VaultDocument::ItemsAfterOpen(ClientDataSet& dataSet) {
  // The list grid keeps the table's sort direction in Tag; a freshly opened table starts unsorted
  // and ascending.
  dataSet.IndexDefs().Clear();
  dataSet.Tag = 0;
}

void VaultDocument::ItemsNewRecord(ClientDataSet& dataSet) {
  int category = 0;
  if (window_) {
    if (const std::optional<int> selected = window_->SelectedNodeData()) category = *selected;
  }
  // A table read from another layout may lack the field; a new row then simply has none.
  if (DataField* field = dataSet.FindField("Category")) field->SetAsInteger(category);
}

void VaultDocument::dtsrcPwdDataChange(DataSetSource&, DataField*) {
  if (!window_) return;
  if (!lcldtstPwd.Active() || lcldtstPwd.RecordCount() == 0) {
    window_->SetBrowseEnabled(false);
    window_->SetStatusText("");
    return;
  }
  const DataField* url = lcldtstPwd.FindField("URL");
  const std::string text = url ? url->AsString() : std::string();
  window_->SetBrowseEnabled(!text.empty());
  window_->SetStatusText(text);
}

void VaultDocument::dtsrcCardsDataChange(DataSetSource&, DataField*) {
  if (!window_) return;
  if (!lcldtstCards.Active() || lcldtstCards.RecordCount() == 0) {
    window_->SetStatusText("");
    return;
  }
  const DataField* description = lcldtstCards.FindField("Description");
  window_->SetStatusText(description ? description->AsString() : std::string());
}

}  // namespace kelvane

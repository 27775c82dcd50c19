#include "storage/vault_document.h"

#include <exception>

#include "storage/password_compare.h"
#include "storage/vault_tables.h"

namespace kelvane {

TdtmdlMain* dtmdlMain = nullptr;
MainWindowLink* frmMain = nullptr;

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

TdtmdlMain::TdtmdlMain() {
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
  for (TLocalDataSet* table : {&lcldtstPwdCat, &lcldtstPwd, &lcldtstCardCat, &lcldtstCards, &dtstTemp}) {
    table->Loaded();
  }
  dtsrcPwdCat.SetDataSet(&lcldtstPwdCat);
  dtsrcPwd.SetDataSet(&lcldtstPwd);
  dtsrcCardCat.SetDataSet(&lcldtstCardCat);
  dtsrcCards.SetDataSet(&lcldtstCards);
  BindHandlers();
  dtmdlMainCreate();
}

TdtmdlMain::~TdtmdlMain() {
  try {
    dtmdlMainDestroy();
  } catch (const std::exception& failure) {
    if (messages_) messages_->ShowException(failure);
  }
  // The tables close as they are destroyed; nothing may reach back into a half-destroyed document.
  UnbindHandlers();
}

void TdtmdlMain::dtmdlMainCreate() {
  tables_ = {&lcldtstPwd, &lcldtstPwdCat, &lcldtstCards, &lcldtstCardCat};
  NewVault();
  opened_ = false;
}

void TdtmdlMain::dtmdlMainDestroy() {
  PostPending();
  // Written without asking, to whatever FileName is ("Untitled" lands in the current folder);
  // any question to the user comes before, from the main window. Nobody is left to ask about a
  // file another program changed meanwhile: both versions are kept.
  if (IsModified()) SaveToFile(fileName_, ChangedOnDisk::KeepOtherVersion);
}

void TdtmdlMain::BindHandlers() {
  for (TLocalDataSet* items : {&lcldtstPwd, &lcldtstCards}) {
    items->AfterOpen = [this](TClientDataSet& d) { ItemsAfterOpen(d); };
    items->OnNewRecord = [this](TClientDataSet& d) { ItemsNewRecord(d); };
  }
  for (TLocalDataSet* categories : {&lcldtstPwdCat, &lcldtstCardCat}) {
    categories->AfterOpen = [this](TClientDataSet& d) { CategoriesAfterOpen(d); };
    categories->AfterClose = [this](TClientDataSet& d) { CategoriesAfterClose(d); };
  }
  for (TLocalDataSet* table : {&lcldtstPwd, &lcldtstPwdCat, &lcldtstCards, &lcldtstCardCat}) {
    table->AfterPost = [this](TClientDataSet& d) { AllDataSetsAfterPost(d); };
    table->AfterDelete = [this](TClientDataSet& d) { AllDataSetsAfterPost(d); };
  }
  dtsrcPwd.OnDataChange = [this](TDataSource& s, TField* f) { dtsrcPwdDataChange(s, f); };
  dtsrcCards.OnDataChange = [this](TDataSource& s, TField* f) { dtsrcCardsDataChange(s, f); };
}

void TdtmdlMain::UnbindHandlers() {
  for (TLocalDataSet* table : {&lcldtstPwdCat, &lcldtstPwd, &lcldtstCardCat, &lcldtstCards, &dtstTemp}) {
    table->AfterOpen = nullptr;
    table->AfterClose = nullptr;
    table->AfterPost = nullptr;
    table->AfterDelete = nullptr;
    table->OnNewRecord = nullptr;
  }
  dtsrcPwd.OnDataChange = nullptr;
  dtsrcCards.OnDataChange = nullptr;
}

void TdtmdlMain::NewVault() {
  CloseTables();
  RebuildTables();
  OpenTables();
  fileName_ = kUntitled;
  diskVersion_.reset();
}

bool TdtmdlMain::IsModified() const {
  int changes = 0;
  for (const TLocalDataSet* table : tables_) changes += table->ChangeCount();
  return changes > 0;
}

void TdtmdlMain::PostPending() {
  for (TLocalDataSet* table : tables_) {
    if (table->State() == dsEdit || table->State() == dsInsert) table->Post();
  }
}

void TdtmdlMain::DropChanges() {
  bool categoriesChanged = false;
  for (TLocalDataSet* table : tables_) {
    if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    if (table->ChangeCount() == 0) continue;
    categoriesChanged = categoriesChanged || table == &lcldtstPwdCat || table == &lcldtstCardCat;
    // One refresh of the views for all the changes taken back.
    table->DisableControls();
    try {
      while (table->UndoLastChange(false)) {
      }
    } catch (...) {
      table->EnableControls();
      throw;
    }
    table->EnableControls();
  }
  if (!frmMain) return;
  frmMain->SetSaveEnabled(IsModified());
  if (categoriesChanged) frmMain->RebuildCategoryTree();
}

void TdtmdlMain::CloseTables() {
  for (TLocalDataSet* table : tables_) table->Close();
}

void TdtmdlMain::OpenTables() {
  for (TLocalDataSet* table : tables_) table->Open();
}

void TdtmdlMain::RebuildTables() {
  for (TLocalDataSet* table : tables_) table->Restructure();
}

bool TdtmdlMain::IsLocked() const { return !SamePassword(lockPassword_, masterPassword_); }

void TdtmdlMain::SetLocked(bool value) {
  if (value) {
    lockPassword_.clear();
  } else {
    lockPassword_ = masterPassword_;
  }
}

bool TdtmdlMain::ExecutePasswordDlg() {
  return passwordDlg_ != nullptr && passwordDlg_->Execute(lockPassword_, promptFileName_);
}

void TdtmdlMain::CopyField(std::optional<int> senderTag) {
  const int tag = senderTag.value_or(tag_);
  const TLocalDataSet& table = tag >= ftagAccount && tag <= ftagCustomerID ? lcldtstPwd : lcldtstCards;
  const std::string text = table.FieldByName(FieldNameOfTag(tag)).AsString();
  if (clipboard_) clipboard_->SetText(text);
}

TClientDataSet* TdtmdlMain::CurrentCategoryTable() const {
  if (!frmMain) return nullptr;
  switch (frmMain->CurrentTabIndex()) {
    case 0: return const_cast<TLocalDataSet*>(&lcldtstPwdCat);
    case 1: return const_cast<TLocalDataSet*>(&lcldtstCardCat);
    default: return nullptr;
  }
}

void TdtmdlMain::AllDataSetsAfterPost(TClientDataSet&) {
  if (frmMain) frmMain->SetSaveEnabled(IsModified());
}

void TdtmdlMain::CategoriesAfterClose(TClientDataSet& dataSet) {
  if (frmMain && CurrentCategoryTable() == &dataSet) {
    frmMain->ClearCategoryTree("All " + frmMain->CurrentTabCaption());
  }
}

void TdtmdlMain::CategoriesAfterOpen(TClientDataSet& dataSet) {
  if (frmMain && CurrentCategoryTable() == &dataSet) frmMain->RebuildCategoryTree();
}

void TdtmdlMain::ItemsAfterOpen(TClientDataSet& dataSet) {
  // The list grid keeps the table's sort direction in Tag; a freshly opened table starts unsorted
  // and ascending.
  dataSet.IndexDefs().Clear();
  dataSet.Tag = 0;
}

void TdtmdlMain::ItemsNewRecord(TClientDataSet& dataSet) {
  int category = 0;
  if (frmMain) {
    if (const std::optional<int> selected = frmMain->SelectedNodeData()) category = *selected;
  }
  // A table read from another layout may lack the field; a new row then simply has none.
  if (TField* field = dataSet.FindField("Category")) field->SetAsInteger(category);
}

void TdtmdlMain::dtsrcPwdDataChange(TDataSource&, TField*) {
  if (!frmMain) return;
  if (!lcldtstPwd.Active() || lcldtstPwd.RecordCount() == 0) {
    frmMain->SetBrowseEnabled(false);
    frmMain->SetStatusText("");
    return;
  }
  const TField* url = lcldtstPwd.FindField("URL");
  const std::string text = url ? url->AsString() : std::string();
  frmMain->SetBrowseEnabled(!text.empty());
  frmMain->SetStatusText(text);
}

void TdtmdlMain::dtsrcCardsDataChange(TDataSource&, TField*) {
  if (!frmMain) return;
  if (!lcldtstCards.Active() || lcldtstCards.RecordCount() == 0) {
    frmMain->SetStatusText("");
    return;
  }
  const TField* description = lcldtstCards.FindField("Description");
  frmMain->SetStatusText(description ? description->AsString() : std::string());
}

}  // namespace kelvane

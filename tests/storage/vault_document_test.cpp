// The vault document: its state after creation, the modified mark, the lock, copying fields, the
// table handlers with and without a main window, and what destruction writes.
#include "storage/vault_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "storage/errors.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::ElementsAre;
using namespace kelvane::testing;

TEST(VaultDocument, StartsAsANewUntitledVault) {
  // A bare Vault is the baseline for the whole suite: nothing has been opened, typed or attached
  // to a window yet.
  Vault d;
  // The order of Tables() matters to tests that walk it by index. It is not the order of the
  // packets in a file, where the password categories come before the password entries.
  EXPECT_THAT(std::vector<std::string>({d.doc.Tables()[0]->Name, d.doc.Tables()[1]->Name, d.doc.Tables()[2]->Name,
                                        d.doc.Tables()[3]->Name}),
              ElementsAre("lcldtstPwd", "lcldtstPwdCat", "lcldtstCards", "lcldtstCardCat"));
  for (LocalDataSet* table : d.doc.Tables()) {
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->RecordCount(), 0);
  }
  EXPECT_THAT(Structure(d.doc.passwordCategories),
              ElementsAre("ID:1:0", "Description:0:60", "Parent:1:0", "UUID:0:255"));
  // ElementsAre compares by position, so moving a field fails here just as renaming one does. The
  // password table depends on positions in the same way: a later test reads its Category as field
  // 8.
  EXPECT_THAT(Structure(d.doc.cardEntries),
              ElementsAre("Number:0:25", "Expiration:0:12", "Description:0:30", "CustSvcPhone:0:15",
                          "User1:0:20", "User2:0:20", "Notes:3:10", "Pin:0:12", "Category:1:0", "UUID:0:255",
                          "Tags:3:0", "Expires:2:0", "Fields:3:0", "CardHolder:0:255", "SecurityCode:0:255",
                          "Attachments:3:0", "History:3:0"));
  EXPECT_EQ(Structure(d.doc.passwordEntries).size(), 16u);
  EXPECT_EQ(d.doc.FileName(), "Untitled");
  EXPECT_EQ(d.doc.MasterPassword(), "");
  EXPECT_FALSE(d.doc.IsLocked());
  EXPECT_FALSE(d.doc.IsModified());
  EXPECT_FALSE(d.doc.Opened());
  // Tag 2 is the password, so CopyField without a sender copies the password until another tag is
  // set.
  EXPECT_EQ(d.doc.FieldToCopy(), 2);
}

TEST(VaultDocument, PostingAndDeletingDriveSaveAndUndo) {
  ScratchFolder dir;
  FakeMainWindow window;
  Vault d;
  {
    // The scope attaches the window to the document only until this block closes. The last step of
    // the test needs it gone.
    MainWindowScope scope(d.doc, window);
    AddRow(d.doc.passwordEntries, {{"Description", "one"}});
    EXPECT_TRUE(d.doc.IsModified());
    // The fake window records each call, so a single element also proves that posting one row
    // enabled Save once and not repeatedly.
    EXPECT_THAT(window.saveEnabled, ElementsAre(true));
    d.doc.SaveToFile(dir / "v.kvl");
    EXPECT_FALSE(d.doc.IsModified());

    // A freshly opened vault: deleting its only entry enables Save and Undo.
    d.doc.OpenFile(dir / "v.kvl");
    // Adding, saving and opening may have left calls in the record. Emptying it makes the next
    // check count only what the deletion causes.
    window.saveEnabled.clear();
    d.doc.passwordEntries.First();
    d.doc.passwordEntries.Delete();
    EXPECT_THAT(window.saveEnabled, ElementsAre(true));
    // The deletion is the only change since the file was opened, so taking it back leaves nothing
    // to save and the modified mark falls again.
    d.doc.passwordEntries.UndoLastChange(true);
    EXPECT_FALSE(d.doc.IsModified());
  }
  // Without a main window the handlers do nothing.
  AddRow(d.doc.passwordEntries, {{"Description", "two"}});
  // The one call left is the deletion's. Neither the undo nor the row added after the scope ended
  // added another.
  EXPECT_EQ(window.saveEnabled.size(), 1u);
}

TEST(VaultDocument, PostPendingPostsEditsInProgress) {
  Vault d;
  // Two tables are left in the middle of an insert at the same time, so a PostPending that handled
  // just one of them would fail the state checks below.
  d.doc.cardEntries.Append();
  d.doc.cardEntries.FieldByName("Description").SetAsString("typed");
  d.doc.passwordCategories.Append();
  d.doc.PostPending();
  EXPECT_EQ(d.doc.cardEntries.State(), dsBrowse);
  EXPECT_EQ(d.doc.cardEntries.RecordCount(), 1);
  EXPECT_EQ(d.doc.passwordCategories.State(), dsBrowse);
  EXPECT_TRUE(d.doc.IsModified());
}

TEST(VaultDocument, NewVaultKeepsPasswordLockAndOpened) {
  Vault d;
  FillSampleVault(d.doc);
  d.doc.SetFileName("/x/y.kvl");
  d.doc.SetMasterPassword("pw");
  // Opened is set by hand because no file is read here. NewVault must leave it alone while it
  // resets the name, the rows and the modified mark.
  d.doc.SetOpened(true);
  d.doc.NewVault();
  EXPECT_EQ(d.doc.FileName(), "Untitled");
  EXPECT_FALSE(d.doc.IsModified());
  EXPECT_EQ(d.doc.passwordEntries.RecordCount(), 0);
  EXPECT_EQ(d.doc.MasterPassword(), "pw");
  // The lock is on because the master password was set without an Unlock after it. NewVault
  // neither engages nor releases it.
  EXPECT_TRUE(d.doc.IsLocked());
  EXPECT_TRUE(d.doc.Opened());
}

TEST(VaultDocument, LockFollowsTheLockPassword) {
  struct Case {
    const char* master;
    bool lock;  // Lock (true) or Unlock (false)
    bool locked;
  };
  // With the master password "", even Lock leaves the vault unlocked: there is no password that
  // could open it again.
  for (const Case c : {Case{"Secret", false, false}, Case{"Secret", true, true}, Case{"", true, false}, Case{"", false, false}}) {
    Vault d;
    d.doc.SetMasterPassword(c.master);
    d.doc.SetLocked(c.lock);
    EXPECT_EQ(d.doc.IsLocked(), c.locked) << "master \"" << c.master << "\", lock " << c.lock;
  }
  // Changing the master password while unlocked locks until the next Unlock; in a new vault
  // (format 2) letter case counts.
  Vault d;
  d.doc.SetMasterPassword("old");
  d.doc.Unlock();
  // The new password differs from "old" in case alone. A comparison that ignored case would see no
  // change and leave the vault unlocked.
  d.doc.SetMasterPassword("OLD");
  EXPECT_TRUE(d.doc.IsLocked()) << "letter case counts";
  d.doc.Unlock();
  d.doc.SetMasterPassword("new");
  EXPECT_TRUE(d.doc.IsLocked());
  d.doc.Unlock();
  EXPECT_FALSE(d.doc.IsLocked());
}

TEST(VaultDocument, PromptIsArmedByUnlock) {
  Vault d;
  ScratchFolder dir;
  {
    Vault writer;
    writer.doc.SetMasterPassword("Secret");
    writer.doc.SaveToFile(dir / "p.kvl");
  }
  // Two answers are queued: the first serves the question OpenFile asks, the second the dialog run
  // after Unlock.
  d.prompt.answers = {true, true};
  d.prompt.typed = "Secret";
  d.doc.OpenFile(dir / "p.kvl");
  d.doc.Unlock();
  EXPECT_TRUE(d.doc.ExecutePasswordDlg());
  // This has to be an ASSERT, because the next lines index the second question.
  ASSERT_EQ(d.prompt.asked.size(), 2u);
  EXPECT_EQ(d.prompt.asked[1].expected, "Secret");
  EXPECT_EQ(d.prompt.asked[1].fileName, dir / "p.kvl");
}

TEST(VaultDocument, CopyFieldTakesTheTagsTableAndMarksSecrets) {
  Vault d;
  AddRow(d.doc.passwordEntries, {{"Account", "acct"}, {"Password", "pw"}, {"CustomerID", "cid"}});
  AddRow(d.doc.cardEntries, {{"Number", "4111"}, {"Expiration", "01/30"}});
  using enum ClipboardContent;
  struct Case {
    std::optional<int> sender;
    int documentTag;
    const char* copied;
    ClipboardContent content;  // only the password and the card number are secrets
  };
  // A sender decides the field and overrides the document's tag: sender 4 with tag 2 copies
  // "4111", not "pw". Without a sender the tag decides, so tag 3 gives "cid".
  for (const Case c : {Case{1, 2, "acct", Text}, Case{2, 2, "pw", Password}, Case{3, 2, "cid", Text},
                       Case{4, 2, "4111", CardNumber}, Case{5, 2, "01/30", Text}, Case{std::nullopt, 3, "cid", Text},
                       Case{std::nullopt, 4, "4111", CardNumber}, Case{std::nullopt, 2, "pw", Password}}) {
    d.doc.SetFieldToCopy(c.documentTag);
    // Text and content kind are reset before each case, so a CopyField that did nothing could not
    // pass on what the previous case left.
    d.clipboard.text.reset();
    d.clipboard.content = Text;
    d.doc.CopyField(c.sender);
    EXPECT_EQ(d.clipboard.text, c.copied) << "sender " << c.sender.value_or(-1) << ", tag " << c.documentTag;
    EXPECT_EQ(d.clipboard.content, c.content) << "sender " << c.sender.value_or(-1) << ", tag " << c.documentTag;
  }
  // An empty table or a null field copies the empty text.
  d.doc.cardEntries.Delete();
  // The last case left "pw" on the clipboard. An empty text here therefore proves that the copy
  // took place, rather than being skipped for want of a row.
  d.doc.CopyField(4);
  EXPECT_EQ(d.clipboard.text, "");
}

TEST(VaultDocument, CopyFieldOfAMissingFieldFailsAndLeavesTheClipboard) {
  ScratchFolder dir;
  Vault d;
  // A password table without CustomerID, as a file from elsewhere may hold.
  d.doc.passwordEntries.FieldItems().Delete(2);
  // The field list was changed first, at index 2, which is CustomerID after Description and
  // Password. Restructure then applies that list to the table.
  d.doc.passwordEntries.Restructure();
  d.clipboard.text = "before";
  // Tag 3 asks for the removed field. The field has to be looked up before the clipboard is
  // touched, or the old text would be lost on the failure.
  EXPECT_THROW(d.doc.CopyField(3), EDatabaseError);
  EXPECT_EQ(d.clipboard.text, "before");
}

TEST(VaultDocument, NewEntriesTakeTheSelectedCategory) {
  FakeMainWindow window;
  Vault d;
  AddRow(d.doc.passwordEntries, {{"Description", "no window"}});
  {
    MainWindowScope scope(d.doc, window);
    // No selection and the root both have to give category 0. Only a selected category such as 7
    // is taken over as it is.
    window.selected = std::nullopt;
    AddRow(d.doc.passwordEntries, {{"Description", "nothing selected"}});
    window.selected = 0;
    AddRow(d.doc.passwordEntries, {{"Description", "root"}});
    window.selected = 7;
    AddRow(d.doc.passwordEntries, {{"Description", "category 7"}});
    AddRow(d.doc.cardEntries, {{"Description", "card in 7"}});
  }
  std::vector<std::string> categories;
  // Field 8 is Category. The rows are read in the order they were added: no window, nothing
  // selected, root, category 7.
  for (int p = 0; p < d.doc.passwordEntries.RecordCount(); ++p)
    categories.push_back(DataField::ToText({}, d.doc.passwordEntries.ValueAt(p, 8)));
  EXPECT_THAT(categories, ElementsAre("0", "0", "0", "7")) << "set, not left null";
  d.doc.cardEntries.First();
  EXPECT_EQ(d.doc.cardEntries.FieldByName("Category").AsInteger(), 7);
}

TEST(VaultDocument, CategoryTablesClearAndRebuildTheTreeOfTheTabShown) {
  FakeMainWindow window;
  Vault d;
  MainWindowScope scope(d.doc, window);
  for (int tab : {0, 1}) {
    window.tab = tab;
    window.treeCleared.clear();
    window.treeRebuilt = 0;
    // NewVault goes through both category tables, yet the window may see one clear and one
    // rebuild, those of the tab being shown.
    d.doc.NewVault();
    EXPECT_THAT(window.treeCleared, ElementsAre(tab == 0 ? "All Passwords" : "All Credit Cards"));
    EXPECT_EQ(window.treeRebuilt, 1);
  }
  window.treeRebuilt = 0;
  // The loop ended with tab 1, the cards, so reopening the password categories must not touch the
  // tree.
  d.doc.passwordCategories.Close();
  d.doc.passwordCategories.Open();
  EXPECT_EQ(window.treeRebuilt, 0) << "the password categories are not shown on the card tab";
}

TEST(VaultDocument, EntryTablesReportTheCurrentEntryToTheWindow) {
  FakeMainWindow window;
  Vault d;
  MainWindowScope scope(d.doc, window);
  AddRow(d.doc.passwordEntries, {{"Description", "a"}, {"URL", "https://a.example/"}});
  EXPECT_EQ(window.browseEnabled, true);
  EXPECT_EQ(window.statusText, "https://a.example/");
  // An entry without a URL has to switch the browse command off and empty the status text, not
  // leave the values of the entry before it.
  AddRow(d.doc.passwordEntries, {{"Description", "b"}});
  EXPECT_EQ(window.browseEnabled, false);
  EXPECT_EQ(window.statusText, "");
  // No entry is in category 5, so the table shows no row although it holds two.
  d.doc.passwordEntries.SetFilter("Category = 5");
  d.doc.passwordEntries.SetFiltered(true);
  EXPECT_EQ(window.browseEnabled, false) << "no entry shown";

  // For cards the status text is the description, while for passwords it is the URL.
  AddRow(d.doc.cardEntries, {{"Description", "Visa \u2122"}});
  EXPECT_EQ(window.statusText, "Visa \u2122");
  d.doc.cardEntries.Delete();
  EXPECT_EQ(window.statusText, "");
}

TEST(VaultDocument, OpeningDropsTheSortOrderOfTheEntryTables) {
  ScratchFolder dir;
  Vault d;
  FillSampleVault(d.doc);
  d.doc.SaveToFile(dir / "v.kvl");
  // The sort order is set after the save, so only the open that follows can be what removes it.
  d.doc.passwordEntries.AddIndex("byDescription", "Description", ixDescending);
  d.doc.passwordEntries.SetIndexName("byDescription");
  d.doc.passwordEntries.sortDescending = true;
  d.doc.cardEntries.sortDescending = true;
  d.doc.OpenFile(dir / "v.kvl");
  EXPECT_EQ(d.doc.passwordEntries.IndexName(), "");
  EXPECT_EQ(d.doc.passwordEntries.IndexDefs().Count(), 0);
  EXPECT_FALSE(d.doc.passwordEntries.sortDescending);
  EXPECT_FALSE(d.doc.cardEntries.sortDescending);
}

TEST(VaultDocument, DestructionWritesUnsavedChangesWithoutAsking) {
  ScratchFolder dir;
  {
    VaultDocument doc;
    FillSampleVault(doc);
    doc.SetFileName(dir / "v.kvl");
    // This row is never posted. The count of 3 below is the two sample entries plus this one.
    doc.passwordEntries.Append();
    doc.passwordEntries.FieldByName("Description").SetAsString("still being typed");
  }
  Vault reader;
  reader.doc.OpenFile(dir / "v.kvl");
  EXPECT_EQ(reader.doc.passwordEntries.RecordCount(), 3) << "the edit in progress was posted and written";

  // An untitled vault goes to "Untitled" in the current folder.
  const std::string here = std::filesystem::current_path().string();
  // "Untitled" is a relative name, so the process moves into the scratch folder first. The old
  // folder is restored before the check, for the sake of later tests.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  {
    VaultDocument doc;
    AddRow(doc.cardCategories, {{"ID", "2"}});
  }
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "Untitled"));

  // Nothing changed: nothing written.
  { Vault untouched; untouched.doc.SetFileName(dir / "never.kvl"); }
  EXPECT_FALSE(std::filesystem::exists(dir / "never.kvl"));
}

TEST(VaultDocument, DroppedChangesAreTakenBackInEveryTableAndNeverWritten) {
  ScratchFolder dir;
  FakeMainWindow window;
  {
    VaultDocument doc;
    FillSampleVault(doc);
    doc.SaveToFile(dir / "v.kvl");
    doc.OpenFile(dir / "v.kvl");
    // The reference is taken after the open, because DropChanges goes back to the state last read
    // and not to an empty vault.
    std::vector<std::vector<std::string>> opened;
    for (LocalDataSet* table : doc.Tables()) opened.push_back(Dump(*table));

    MainWindowScope scope(doc, window);
    AddRow(doc.passwordEntries, {{"Description", "added"}});
    doc.passwordEntries.First();
    doc.passwordEntries.Edit();
    doc.passwordEntries.FieldByName("Password").SetAsString("changed");
    doc.passwordEntries.Post();
    doc.cardEntries.First();
    doc.cardEntries.Delete();
    AddRow(doc.passwordCategories, {{"ID", "9"}, {"Description", "New"}, {"Parent", "0"}});
    doc.cardCategories.First();
    doc.cardCategories.Edit();
    doc.cardCategories.FieldByName("Description").SetAsString("Renamed");
    doc.cardCategories.Post();
    doc.passwordEntries.Append();  // an edit in progress goes too
    doc.passwordEntries.FieldByName("Description").SetAsString("being typed");
    window.saveEnabled.clear();
    window.treeRebuilt = 0;

    doc.DropChanges();
    EXPECT_FALSE(doc.IsModified());
    for (std::size_t t = 0; t < doc.Tables().size(); ++t) {
      EXPECT_EQ(doc.Tables()[t]->State(), dsBrowse);
      EXPECT_EQ(Dump(*doc.Tables()[t]), opened[t]) << doc.Tables()[t]->Name;
    }
    // Exactly one call is expected, although all four tables have changes to take back.
    EXPECT_THAT(window.saveEnabled, ElementsAre(false));
    EXPECT_EQ(window.treeRebuilt, 1) << "categories were taken back";
  }
  // The end of the document wrote nothing: the first save left no backup to make.
  EXPECT_FALSE(std::filesystem::exists(dir / "v.~kv"));
}

TEST(VaultDocument, DestructionReportsAFailedWrite) {
  FakeMessages messages;
  {
    VaultDocument doc;
    // The destructor cannot let an exception out, so the failed write reaches the sink instead.
    // The messages object is declared outside the block and thus outlives the document.
    doc.SetMessageSink(&messages);
    AddRow(doc.passwordEntries, {{"Description", "x"}});
    doc.SetFileName("/nonexistent-folder/v.kvl");
  }
  ASSERT_EQ(messages.exceptions.size(), 1u);
  EXPECT_THAT(messages.exceptions[0], ::testing::HasSubstr("/nonexistent-folder/v.kvl"));
}

}  // namespace
}  // namespace kelvane

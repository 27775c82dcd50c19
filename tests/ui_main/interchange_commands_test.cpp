// File > Import... and File > Export... on a shown main window, file dialogs and questions scripted.
#include <sys/stat.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>

#include "entry_commands_fixture.h"
#include "platform/failure_report.h"

namespace kelvane::test {
namespace {

// The Description of each password entry, in table order.
std::vector<std::string> Descriptions(const ClientDataSet& entries) {
  std::vector<std::string> out;
  // The field is looked up by name once; the loop then reads each row by its position p and this
  // index, so it needs no First or Next on the table.
  const int field = entries.FieldByName("Description").Index();
  for (int p = 0; p < entries.RecordCount(); ++p) out.emplace_back(entries.ValueAt(p, field).AsText());
  return out;
}

// KELVANE_TEST_DATA must be a string literal macro, since it is joined to the folder name at
// compile time; the file name is appended as Latin-1.
QString Fixture(const char* name) { return QStringLiteral(KELVANE_TEST_DATA "/interchange/") + QLatin1String(name); }

// A test queues its answers in prompts before it triggers a menu item, in the order in which the
// dialogs come up: the file, then the import question or the warning, then the report or an error
// message. The window, the document, the settings and the scratch folder come from the base
// fixture.
class InterchangeCommandsTest : public EntryCommandsTest {
 protected:
  // Many tests end with an imported document that was never saved. This body runs before the base
  // class is torn down, so the document has no pending changes left by then.
  ~InterchangeCommandsTest() override { doc.DropChanges(); }

  // The File menu's item, checked to be where the user finds it: right after Save As.
  QAction* FileItem(const char* name) {
    // Import and Export share this check, so both of the two places after Save As are allowed:
    // with Save As at index 5, an item at 6 or 7 passes and one at 5 or 8 fails. An action that is
    // not in the menu has index -1 and fails the first comparison.
    QAction* action = window->findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(action, nullptr) << name;
    const QList<QAction*> items = window->fileMenu->actions();
    EXPECT_GT(items.indexOf(action), items.indexOf(window->saveAsAction));
    EXPECT_LE(items.indexOf(action), items.indexOf(window->saveAsAction) + 2);
    return action;
  }
  QString OutPath(const char* name) const { return QDir(folder.path()).filePath(QLatin1String(name)); }
};

// The import question: the format told by the file preselected, and the rule for long secrets.
std::function<int(QDialog&)> ConfirmImportAs(const QString& format = {}, bool keepInNotes = false,
                                             QString* toldFormat = nullptr, QString* label = nullptr) {
  // The lambda copies its arguments, the two output pointers included, and runs only when the
  // dialog comes up. The strings behind toldFormat and label must therefore still exist when the
  // action is triggered.
  return [=](QDialog& dialog) {
    auto* formats = dialog.findChild<QComboBox*>(QStringLiteral("cmbImportFormat"));
    auto* keep = dialog.findChild<QCheckBox*>(QStringLiteral("chkKeepInNotes"));
    EXPECT_TRUE(formats && keep) << "the import question";
    // Without its controls the question cannot be answered, so it is rejected here instead of
    // going on to use a null pointer.
    if (!formats || !keep) return static_cast<int>(QDialog::Rejected);
    // Keeping long secrets in Notes has to be chosen by the user: the box must come up unticked.
    EXPECT_FALSE(keep->isChecked());
    // Read before the selection is changed below, so the caller gets the format the dialog
    // preselected and not the one the test asks for.
    if (toldFormat) *toldFormat = formats->currentText();
    if (label) *label = dialog.findChild<QLabel*>(QStringLiteral("lblImportFormat"))->text();
    // An empty format keeps the preselection. The text must match an item exactly, as findText
    // gives -1 otherwise and the box would be left with no selection.
    if (!format.isEmpty()) formats->setCurrentIndex(formats->findText(format));
    // A check box reacts to clicks on its indicator and label only, so the click goes near the
    // left edge; the middle of a wide box could lie beyond the label.
    if (keepInNotes) QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(4, keep->height() / 2));
    // The question is confirmed from the keyboard while the format list has the key press. What is
    // returned is the result the dialog itself has set, so a Return that does not confirm shows up
    // as a failed import.
    QTest::keyClick(formats, Qt::Key_Return);
    return dialog.result();
  };
}

// Closes the report as accepted without reading it, for tests that check the document instead.
std::function<int(QDialog&)> AcceptReport() {
  return [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
}

TEST_F(InterchangeCommandsTest, ImportTellsTheFormatFromTheFileAsksToConfirmAndShowsTheReport) {
  // The file dialog's type says nothing about the file: its content does.
  prompts.AnswerFile(Fixture("keepass.xml"), QStringLiteral("Bitwarden JSON (*.json)"));
  // Both strings are filled through pointers while the action runs, so they are declared out here
  // and compared after the trigger.
  QString told, label;
  prompts.AnswerDialog(ConfirmImportAs({}, false, &told, &label));
  QString summary;
  QStringList lines;
  // The second dialog is the report. Its texts are copied out inside the callback, while the
  // dialog is sure to exist; capturing by reference works because the trigger below runs before
  // this scope ends.
  prompts.AnswerDialog([&](QDialog& dialog) {
    summary = dialog.findChild<QLabel*>(QStringLiteral("lblImportSummary"))->text();
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lstImportReport"));
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return static_cast<int>(QDialog::Accepted);
  });
  FileItem("mnmntmImport")->trigger();

  // The file dialog is the first question asked, whatever follows it.
  const AskedQuestion& asked = prompts.Asked().front();
  EXPECT_EQ(asked.kind, AskedQuestion::OpenFile);
  // The whole filter text is compared, order included: the entry for all supported types comes
  // first, so it is the one a user starts with.
  EXPECT_EQ(asked.text, QStringLiteral("Password manager exports (*.xml *.csv *.json);;KeePass 2 XML (*.xml);;"
                                       "KeePassXC CSV (*.csv);;Bitwarden JSON (*.json);;"
                                       "Chromium passwords CSV (*.csv);;Firefox passwords CSV (*.csv);;All files (*)"));
  EXPECT_EQ(told, QStringLiteral("KeePass 2 XML"));
  EXPECT_EQ(label, QStringLiteral("\"keepass.xml\" is a KeePass 2 XML file."));
  EXPECT_EQ(summary, QStringLiteral("Imported 2 entries. Skipped 1. Changed 1."));
  EXPECT_EQ(lines,
            (QStringList{
                QStringLiteral("Skipped: \"Thrown away\" in Recycle Bin: in the recycle bin"),
                QStringLiteral("Changed: \"Caf\u00e9\" in Internet/Shops: the attachment \"receipt.pdf\" "
                               "is not imported: the file has no binary 0 in <Meta><Binaries> before it")}));
  // The skipped entry leaves no row, while the changed one is counted among the imported: 2
  // imported with 1 of them changed, plus 1 skipped, gives 2 rows.
  EXPECT_EQ(doc.passwordEntries.NaturalRows().size(), 2u);
  EXPECT_TRUE(doc.IsModified());
  // The tree shows the categories made.
  const QList<QTreeWidgetItem*> found = window->categoryTree->findItems(QStringLiteral("Shops"), Qt::MatchRecursive);
  // The list must hold an item before found[0] is used below, hence an assertion that ends the
  // test.
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0]->parent()->text(0), QStringLiteral("Internet"));
}

// The report dialog is confirmed; the import adds 2 password entries under Internet/Shops.
void ImportKeePassFixture(ScriptedPrompts& prompts, QAction* import) {
  // The three answers follow the order of the dialogs: the file, the format question, the report.
  // Callers must have no unused answers queued before them.
  prompts.AnswerFile(Fixture("keepass.xml"), QStringLiteral("KeePass 2 XML (*.xml)"));
  prompts.AnswerDialog(ConfirmImportAs());
  prompts.AnswerDialog(AcceptReport());
  import->trigger();
}

TEST_F(InterchangeCommandsTest, UndoTakesBackTheWholeImportAsOneChange) {
  AddRow(doc.passwordEntries, {{"Description", "Mine"}});
  // Merging empties the change log, so the user's own row counts as saved. Without this the last
  // checks could not hold, as the document would still be modified and undo still enabled after
  // the import is taken back.
  doc.passwordEntries.MergeChangeLog();  // as saved
  ImportKeePassFixture(prompts, FileItem("mnmntmImport"));
  // One row of the user's own and two imported ones.
  ASSERT_EQ(doc.passwordEntries.NaturalRows().size(), 3u);
  // Makes sure there are categories to take back, or the check for zero after the undo would prove
  // nothing.
  ASSERT_GT(doc.passwordCategories.NaturalRows().size(), 0u);

  // The focus is on the password list, yet a single undo must also reach the category table:
  // entries go from 3 to 1 and categories to 0.
  Focus(window->passwordGrid);
  window->undoAction->trigger();
  EXPECT_EQ(doc.passwordEntries.NaturalRows().size(), 1u);
  EXPECT_EQ(doc.passwordCategories.NaturalRows().size(), 0u) << "the categories the import made go too";
  EXPECT_TRUE(window->categoryTree->findItems(QStringLiteral("Shops"), Qt::MatchRecursive).isEmpty());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(window->undoAction->isEnabled());
}

TEST_F(InterchangeCommandsTest, AChangeAfterTheImportIsUndoneAloneAndTheImportThenRowByRow) {
  ImportKeePassFixture(prompts, FileItem("mnmntmImport"));
  ASSERT_EQ(doc.passwordEntries.NaturalRows().size(), 2u);
  // This row is now the latest change, which ends the import's standing as one step. The counts
  // run 3, then 2 after the first undo, then 1 after the second.
  AddRow(doc.passwordEntries, {{"Description", "Typed after"}});

  Focus(window->passwordGrid);
  window->undoAction->trigger();
  EXPECT_EQ(doc.passwordEntries.NaturalRows().size(), 2u) << "only the later entry is taken back";
  window->undoAction->trigger();
  EXPECT_EQ(doc.passwordEntries.NaturalRows().size(), 1u)
      << "the import is no longer the latest change: one row";
  // The row-by-row undo took back a password entry only; the categories made by the import are
  // still there.
  EXPECT_GT(doc.passwordCategories.NaturalRows().size(), 0u);
}

TEST_F(InterchangeCommandsTest, TheConfirmedFormatDecidesHowTheFileIsReadAndCancelImportsNothing) {
  // A Bitwarden export read as Firefox CSV is no Firefox export: reported, nothing changed.
  prompts.AnswerFile(Fixture("bitwarden.json"));
  // The chosen format overrides the preselected one. The reading then fails, so an error message
  // follows the question in place of the report dialog, and a message answer is queued for it.
  prompts.AnswerDialog(ConfirmImportAs(QStringLiteral("Firefox passwords CSV")));
  prompts.AnswerMessage(MsgResult::OK);
  FileItem("mnmntmImport")->trigger();
  const AskedQuestion& report = prompts.Last();
  EXPECT_EQ(report.kind, AskedQuestion::Message);
  EXPECT_EQ(report.icon, MsgIcon::Error);
  // The message names the file first and then the format it was read as, so the user can see that
  // the choice of format was at fault.
  EXPECT_TRUE(report.text.startsWith(Fixture("bitwarden.json") + QStringLiteral(" (Firefox passwords CSV): ")))
      << report.text.toStdString();
  EXPECT_FALSE(doc.IsModified());

  prompts.AnswerFile(Fixture("bitwarden.json"));
  // Rejecting the question ends the import, so neither a report nor a message is queued after it.
  prompts.AnswerDialog([](QDialog& dialog) {
    dialog.reject();
    return dialog.result();
  });
  FileItem("mnmntmImport")->trigger();
  EXPECT_FALSE(doc.IsModified());

  prompts.AnswerFile(Fixture("bitwarden.json"));
  prompts.AnswerDialog(ConfirmImportAs());
  prompts.AnswerDialog(AcceptReport());
  FileItem("mnmntmImport")->trigger();
  // The same file with its preselected format left alone goes through. Its entries are spread over
  // the card and password tables, so the two counts are added.
  EXPECT_EQ(doc.cardEntries.RecordCount() + doc.passwordEntries.RecordCount(), 4);
}

TEST_F(InterchangeCommandsTest, AFileThatCannotBeImportedIsNamedInTheErrorAndChangesNothing) {
  // Each text is bad in its own way: 1e999 is beyond the largest double, about 1.8e308; 65,000
  // nested arrays are far deeper than any real export; and the byte 0xFF cannot occur in UTF-8.
  const struct {
    const char* name;
    const char* filter;
    std::string text;
  } cases[] = {
      {"overflow.json", "Bitwarden JSON (*.json)", "{\"items\": [{\"type\": 1, \"name\": 1e999}]}"},
      {"deep.json", "Bitwarden JSON (*.json)",
       "{\"items\": [{\"type\": 1, \"name\": " + std::string(65000, '[') + std::string(65000, ']') + "}]}"},
      // Read, then refused as it is fitted into the vault.
      {"bytes.csv", "Chromium passwords CSV (*.csv)", "name,url,username,password,note\nbad \xff,,,,\n"},
  };
  for (const auto& c : cases) {
    const QString path = OutPath(c.name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.text.data(), static_cast<qint64>(c.text.size()));
    file.close();
    // The cases share one window and one script, so the questions of the case before are dropped
    // first.
    prompts.Clear();
    prompts.AnswerFile(path, QString::fromLatin1(c.filter));
    prompts.AnswerDialog(ConfirmImportAs());
    prompts.AnswerMessage(MsgResult::OK);
    FileItem("mnmntmImport")->trigger();
    const AskedQuestion& report = prompts.Last();
    EXPECT_EQ(report.kind, AskedQuestion::Message) << c.name;
    EXPECT_EQ(report.icon, MsgIcon::Error) << c.name;
    // The path may be followed by the format in brackets or directly by the reason, as the failure
    // can come at different stages.
    EXPECT_TRUE(report.text.startsWith(path + QStringLiteral(" (")) || report.text.startsWith(path + QStringLiteral(": ")))
        << report.text.left(200).toStdString();
    // Checked after each case, so a half-done import would be blamed on the file that caused it.
    EXPECT_FALSE(doc.IsModified()) << c.name;
  }
}

// A KeePassXC CSV chosen while the dialog's type says XML was read as XML ("XML error at line 1").
TEST_F(InterchangeCommandsTest, ACsvIsReadAsCsvWhateverTypeTheDialogShowed) {
  const QString csv = OutPath("db.csv");
  {
    // The inner block closes the file at its end, which flushes the text to disk before the import
    // opens it.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n\"Root/Web\",\"Forum\",\"me\",\"pw\",\"\",\"\"\n");
  }
  prompts.AnswerFile(csv, QStringLiteral("KeePass 2 XML (*.xml)"));
  QString told;
  prompts.AnswerDialog(ConfirmImportAs({}, false, &told));
  prompts.AnswerDialog(AcceptReport());
  FileItem("mnmntmImport")->trigger();
  // The preselected format comes from the header row of the file, although the file dialog
  // returned the XML type.
  EXPECT_EQ(told, QStringLiteral("KeePassXC CSV"));
  EXPECT_EQ(Descriptions(doc.passwordEntries), (std::vector<std::string>{"Forum"}));
}

TEST_F(InterchangeCommandsTest, TheFileDialogOpensWhereTheLastImportWasAndTheVaultsFolderBefore) {
  ImportKeePassFixture(prompts, FileItem("mnmntmImport"));
  // No import has been made yet, so the dialog starts in the folder of the vault file.
  EXPECT_EQ(prompts.Asked().front().dir, QFileInfo(QString::fromStdString(doc.FileName())).absolutePath());
  EXPECT_EQ(settings.ImportFolder, QFileInfo(Fixture("keepass.xml")).absolutePath());
  prompts.Clear();
  // An empty name stands for a cancelled file dialog. The folder it was opened in is recorded all
  // the same, and that is all this second round needs.
  prompts.AnswerFile({});
  FileItem("mnmntmImport")->trigger();
  EXPECT_EQ(prompts.Asked().front().dir, QFileInfo(Fixture("keepass.xml")).absolutePath());
}

// As kelvane-cli import --keep-in-notes: a password longer than a field holds (4,096 bytes of
// UTF-8) is refused, or kept whole in Notes when the user asks for it; one of 4,096 bytes fits.
TEST_F(InterchangeCommandsTest, ASecretThatDoesNotFitIsRefusedOrKeptInNotesAsTheUserChose) {
  const QString csv = OutPath("long.csv");
  std::string fitting;
  // 1,020 emoji of 4 bytes make 4,080 bytes; the two letters of 2 bytes each and the 12 p's add
  // 16, which gives 4,096. That is only 1,034 characters, so a limit counted in characters would
  // let the longer password through.
  for (int i = 0; i < 1020; ++i) fitting += "\xF0\x9F\x94\x91";  // the key emoji, four bytes
  fitting += "\xD0\x96\xCE\xA9" + std::string(12, 'p');          // 4,096 bytes in all
  // One byte over the limit, the smallest password that must not fit.
  const std::string longPassword = fitting + "p";
  ASSERT_EQ(fitting.size(), 4096u);
  {
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n\"Root\",\"Long\",\"me\",\"" +
                longPassword + "\",\"\",\"\"\n")
                   .c_str());
  }
  // The refusing round goes first and leaves the table empty, so the keeping round can expect
  // exactly one row.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    QString summary;
    prompts.AnswerFile(csv);
    prompts.AnswerDialog(ConfirmImportAs({}, keep));
    prompts.AnswerDialog([&](QDialog& dialog) {
      summary = dialog.findChild<QLabel*>(QStringLiteral("lblImportSummary"))->text();
      return static_cast<int>(QDialog::Accepted);
    });
    FileItem("mnmntmImport")->trigger();
    EXPECT_EQ(summary, keep ? QStringLiteral("Imported 1 entry. Changed 1.") : QStringLiteral("Imported 0 entries. Skipped 1."));
    EXPECT_EQ(doc.passwordEntries.RecordCount(), keep ? 1 : 0);
    if (keep) {
      // Notes may hold other text around the password, so it is searched for and not compared as a
      // whole.
      EXPECT_NE(doc.passwordEntries.FieldByName("Notes").AsString().find(longPassword), std::string::npos);
    }
  }

  const QString fits = OutPath("fits.csv");
  {
    QFile file(fits);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        ("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n\"Root\",\"Fits\",\"me\",\"" +
         fitting + "\",\"\",\"\"\n")
            .c_str());
  }
  QString summary;
  prompts.AnswerFile(fits);
  prompts.AnswerDialog(ConfirmImportAs({}, false));
  prompts.AnswerDialog([&](QDialog& dialog) {
    summary = dialog.findChild<QLabel*>(QStringLiteral("lblImportSummary"))->text();
    return static_cast<int>(QDialog::Accepted);
  });
  FileItem("mnmntmImport")->trigger();
  EXPECT_EQ(summary, QStringLiteral("Imported 1 entry."));
  // The entry kept by the loop above and the new one.
  ASSERT_EQ(doc.passwordEntries.RecordCount(), 2);
  doc.passwordEntries.First();
  // The order of the two rows is not taken for granted: when the first is the long entry, the
  // cursor moves on to the other.
  if (doc.passwordEntries.FieldByName("Description").AsString() != "Fits") doc.passwordEntries.Next();
  ASSERT_EQ(doc.passwordEntries.FieldByName("Description").AsString(), "Fits");
  EXPECT_EQ(doc.passwordEntries.FieldByName("Password").AsString(), fitting) << "whole, at the limit";
}

TEST_F(InterchangeCommandsTest, ExportWarnsBeforeWritingTheSecretsInClearAndWritesOwnerOnly) {
  AddRow(doc.passwordEntries, {{"Description", "Bank"}, {"Password", "s3cret"}});
  const QString out = OutPath("out.csv");
  prompts.AnswerFile(out, QStringLiteral("KeePassXC CSV (*.csv)"));
  // The warning is answered with No first. The same path is used again below, so the file check in
  // between shows that the refusal came before any writing.
  prompts.AnswerMessage(MsgResult::No);
  FileItem("mnmntmExport")->trigger();
  EXPECT_EQ(prompts.Last().kind, AskedQuestion::Message);
  EXPECT_EQ(prompts.Last().icon, MsgIcon::Warning);
  EXPECT_TRUE(prompts.Last().text.contains(QStringLiteral("in clear text")));
  EXPECT_FALSE(QFile::exists(out)) << "declined: nothing written";

  prompts.AnswerFile(out, QStringLiteral("KeePassXC CSV (*.csv)"));
  prompts.AnswerMessage(MsgResult::Yes);
  FileItem("mnmntmExport")->trigger();
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Compared byte for byte. An entry without a category is written under the group Root, and
  // fields it does not have are written as empty quoted texts, the icon as 0.
  EXPECT_EQ(written.readAll(),
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
            "\"Root\",\"Bank\",\"\",\"s3cret\",\"\",\"\",\"\",\"0\",\"\",\"\"\n");
  struct stat info;
  ASSERT_EQ(::stat(out.toLocal8Bit().constData(), &info), 0);
  // The mask drops the file type bits from st_mode; what is left must be read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const QString xml = OutPath("out.xml");
  prompts.AnswerFile(xml, QStringLiteral("KeePass 2 XML (*.xml)"));
  prompts.AnswerMessage(MsgResult::Yes);
  FileItem("mnmntmExport")->trigger();
  QFile xmlFile(xml);
  ASSERT_TRUE(xmlFile.open(QIODevice::ReadOnly));
  // The attribute is only a mark for the reading program: the password itself stands in the XML as
  // plain text.
  EXPECT_TRUE(xmlFile.readAll().contains("<Value ProtectInMemory=\"True\">s3cret</Value>"));
}

}  // namespace
}  // namespace kelvane::test

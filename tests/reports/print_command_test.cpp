// The listing commands: the print dialog, the guard against a second command, and failures.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "listing_fixture.h"
#include "pdf_reader.h"
#include "reports/band_printer.h"
#include "scripted_prompts.h"

namespace kelvane::test {
namespace {

// gtest builds a new fixture for each test, so the printer, the file path and the running flag
// start fresh every time. Tests hand printing_ and printer to PrintListing themselves, and so can
// prepare both before the call and inspect them after it.
class PrintCommandTest : public ListingTest {
 protected:
  // The members below have initialisers, so printer and pdf are ready when this body runs. The
  // base fixture is built before them, which is why pdf may already call Path().
  PrintCommandTest() { PrintToPdf(printer, pdf); }

  ScriptedPrompts prompts;
  QPrinter printer{QPrinter::HighResolution};
  const QString pdf = Path("command.pdf");
  // Passed to the commands as their running flag. Tests expect it false after a finished,
  // cancelled or failed command, and set it true to stand for a command in progress.
  bool printing_ = false;
};

// The program's own print dialog, as the user sees it: the listings print every page, so no page
// range (nor current page, selection or odd/even page set) is offered, whichever printer is chosen.
class PrintDialogTest : public ListingTest {};

TEST_F(PrintDialogTest, OffersNoPageRangeForAnyPrinter) {
  QPrinter printer(QPrinter::HighResolution);
  PrintToPdf(printer, Path("dialog.pdf"));
  bool printing = false;
  QStringList offered;
  int printers = 0;
  // Queued before PrintListing, because the dialog runs its own event loop: the timer fires inside
  // that loop, when the dialog is the active modal widget. A fatal assertion in here leaves only
  // the lambda, not the test.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The settings pane opens with the dialog's "Options" button.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text().contains(QStringLiteral("Options"))) button->click();
    QWidget* pane = dialog->findChild<QWidget*>(QStringLiteral("QPrintSettingsOutput"));
    auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(pane, nullptr);
    // isVisible() is false for a child of a hidden widget, so with the pane closed every control
    // would seem to be missing and the loop below would find nothing.
    ASSERT_TRUE(pane->isVisible());
    ASSERT_NE(choice, nullptr);
    printers = choice->count();
    // The controls are checked again after each choice, since picking another printer can change
    // what the pane shows.
    for (int i = 0; i < choice->count(); ++i) {
      choice->setCurrentIndex(i);
      // A control that does not exist and one that is hidden both count as not offered; only a
      // visible one is noted, together with the printer that showed it.
      for (const char* name : {"gbPrintRange", "printRange", "from", "to", "pagesRadioButton",
                               "pagesLineEdit", "printCurrentPage", "printSelection", "pageSetCombo"})
        if (QWidget* control = pane->findChild<QWidget*>(QString::fromLatin1(name));
            control && control->isVisible())
          offered << choice->itemText(i) + ": " + name;
    }
    // Ends the dialog's event loop so that PrintListing returns. As the dialog is rejected, no
    // file may exist afterwards.
    dialog->reject();
  });
  PrintListing(ListingKind::Passwords, nullptr, printing, printer, vault);
  // With no printer in the box the loop would not run, and the empty list checked next would prove
  // nothing.
  EXPECT_GT(printers, 0);
  EXPECT_TRUE(offered.isEmpty()) << offered.join(", ").toStdString();
  EXPECT_FALSE(QFile::exists(Path("dialog.pdf")));
}

TEST_F(PrintCommandTest, OkPrintsTheListingOnTheDialogsPrinter) {
  // Portrait and three copies are the opposite of what is expected below, so the checks pass only
  // if the command sets up the printer itself.
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setCopyCount(3);
  // Answers are queued before the call, in the order of the questions: first the print dialog,
  // then the warning about clear text.
  prompts.AnswerPrint(true);
  prompts.AnswerMessage(MsgResult::Yes);
  PrintListing(ListingKind::CreditCards, nullptr, printing_, printer, vault);

  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Asked().front().kind, AskedQuestion::Print);
  // The dialog was offered landscape Letter with half-inch margins and one copy.
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
  EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Inch), QMarginsF(0.5, 0.5, 0.5, 0.5));
  EXPECT_EQ(printer.copyCount(), 1);
  EXPECT_FALSE(printing_);
  const QStringList pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains("Credit Card Listing"));
}

// A listing holds every password in clear: its PDF file is the owner's alone, whatever the umask,
// also when it replaces an earlier file that others could read.
TEST_F(PrintCommandTest, APdfFileIsReadableByItsOwnerOnly) {
  // Under 022 a file created with 0666 ends up as 0644, readable by everyone, so the 0600 expected
  // below cannot come from the umask. The umask belongs to the whole process and is put back at
  // the end.
  const mode_t previous = ::umask(022);
  for (const bool existing : {false, true}) {
    QFile::remove(pdf);
    if (existing) {
      QFile earlier(pdf);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      // These flags make mode 0604. In the second round that mode must not survive the printing.
      earlier.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    prompts.AnswerPrint(true);
    prompts.AnswerMessage(MsgResult::Yes);
    PrintListing(ListingKind::Passwords, nullptr, printing_, printer, vault);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &info), 0) << existing;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << existing;
    EXPECT_FALSE(PdfPages(pdf).isEmpty()) << existing;
  }
  ::umask(previous);
}

TEST_F(PrintCommandTest, TheListingIsPrintedOrSavedOnlyAfterAWarningThatItsSecretsAreInClear) {
  struct Case {
    ListingKind kind;
    MsgResult answer;
    const char* secrets;
  };
  const Case cases[] = {{ListingKind::Passwords, MsgResult::No, "every password"},
                        {ListingKind::CreditCards, MsgResult::No, "every card number and PIN"},
                        {ListingKind::Passwords, MsgResult::Yes, "every password"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secrets);
    // Forgets the questions of the round before, so that the count of two and Last() speak of this
    // round only. The file is removed for the same reason: its existence must come from this
    // answer.
    prompts.Clear();
    QFile::remove(pdf);
    prompts.AnswerPrint(true);
    prompts.AnswerMessage(c.answer);
    PrintListing(c.kind, nullptr, printing_, printer, vault);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    const AskedQuestion& warning = prompts.Last();
    EXPECT_EQ(warning.icon, MsgIcon::Warning);
    EXPECT_EQ(warning.buttons, MsgButtons::YesNo);
    EXPECT_TRUE(warning.text.contains(QStringLiteral("holds %1 in clear text").arg(c.secrets))) << warning.text.toStdString();
    // Printing to a file names it.
    EXPECT_TRUE(warning.text.endsWith(QStringLiteral("Save the listing to %1?").arg(pdf))) << warning.text.toStdString();
    EXPECT_EQ(QFile::exists(pdf), c.answer == MsgResult::Yes);
    EXPECT_FALSE(printing_);
  }
  // No output file is set on this printer, so the warning has to end with the question for paper
  // instead of naming a file.
  QPrinter paper(QPrinter::HighResolution);
  EXPECT_TRUE(ListingWarning(ListingKind::Passwords, paper).endsWith("Print the listing?"));
}

TEST_F(PrintCommandTest, CancelPrintsNothing) {
  prompts.AnswerPrint(false);
  PrintListing(ListingKind::Passwords, nullptr, printing_, printer, vault);
  // One question only: once the dialog is cancelled, the warning does not follow.
  EXPECT_EQ(prompts.Asked().size(), 1u);
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_FALSE(printing_);
  EXPECT_FALSE(vault.IsModified());
}

TEST_F(PrintCommandTest, ACommandWhileAnotherRunsIsIgnored) {
  printing_ = true;
  // No answers are queued, as all three entry points must return before they ask anything.
  PrintListing(ListingKind::Passwords, nullptr, printing_, printer, vault);
  PrintPasswordListing(nullptr, printing_, vault);
  PrintCardListing(nullptr, printing_, vault);
  EXPECT_TRUE(prompts.Asked().empty());
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_TRUE(printing_);  // still the running command's
}

TEST_F(PrintCommandTest, TheCommandsOfTheWindowAskOnTheVaultDocument) {
  // The window's commands take no printer from the test, so each is cancelled at its dialog and
  // only the questions are counted.
  prompts.AnswerPrint(false);
  prompts.AnswerPrint(false);
  PrintPasswordListing(nullptr, printing_, vault);
  PrintCardListing(nullptr, printing_, vault);
  EXPECT_EQ(prompts.Asked().size(), 2u);
  EXPECT_FALSE(printing_);
}

TEST_F(PrintCommandTest, AFailedPrintReportsAndLeavesEverythingAsItWas) {
  // The folder does not exist, so the file cannot be created however the questions are answered.
  printer.setOutputFileName(Path("no-such-folder/listing.pdf"));
  // Leaves an edit open and unposted; the checks after the failure then show whether printing
  // posted it or dropped it.
  vault.passwordEntries.Edit();
  vault.passwordEntries.FieldByName("Account").SetAsString("typed");
  prompts.AnswerPrint(true);
  prompts.AnswerMessage(MsgResult::Yes);
  try {
    PrintListing(ListingKind::Passwords, nullptr, printing_, printer, vault);
    ADD_FAILURE() << "no failure";
  } catch (const EPrintError& failure) {
    EXPECT_NE(std::string(failure.what()).find("no-such-folder/listing.pdf"), std::string::npos) << failure.what();
  }
  EXPECT_FALSE(printing_);
  EXPECT_EQ(vault.passwordEntries.State(), dsEdit);
  EXPECT_EQ(vault.passwordEntries.FieldByName("Account").AsString(), "typed");
  // Discards the typed value first, so that IsModified() tells only of changes the printing itself
  // could have made.
  vault.passwordEntries.Cancel();
  EXPECT_FALSE(vault.IsModified());
  // The listing prints this heading, as the end of the test shows, but the vault must not be left
  // with a category of that name.
  EXPECT_FALSE(vault.passwordCategories.Locate("Description", FieldValue::Text("Unassigned Category")));

  // The next listing works.
  printer.setOutputFileName(pdf);
  prompts.AnswerPrint(true);
  prompts.AnswerMessage(MsgResult::Yes);
  PrintListing(ListingKind::Passwords, nullptr, printing_, printer, vault);
  // The pages are joined so that the count covers the whole listing and not a single page.
  EXPECT_EQ(PdfPages(pdf).join(QString()).count("Unassigned Category"), 1);
}

}  // namespace
}  // namespace kelvane::test

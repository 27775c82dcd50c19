// The tray form: settings at start and end, the splash, the tray menu and the open flow.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/program.h"
#include "app_fixture.h"

namespace kelvane::test {
namespace {

using TrayFlowTest = AppFixture;

// No settings are written beforehand, so the four values checked before the window opens are the
// defaults of a first run. An untitled vault needs no password, which is why opening the window
// leaves the list of prompts empty.
TEST_F(TrayFlowTest, FirstRunOpensAnEmptyUntitledVaultAndWritesTenValuesAtEnd) {
  StartProgram();
  EXPECT_TRUE(settings_.StayOnTop);
  EXPECT_TRUE(settings_.AutoAddUrl);
  EXPECT_FALSE(settings_.ShowPasswords);
  EXPECT_FALSE(settings_.RestorePlacement);
  EXPECT_EQ(document_->FileName(), "Untitled");

  OpenWindow();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - Untitled");
  EXPECT_TRUE(document_->Opened());

  EndProgram();
  const QString written = ReadSettings();
  // Entries that end in "int:" pin down only the name and the type, because size and position
  // depend on the screen the test runs on. Names are compared without regard to case.
  for (const char* value : {"LastUsed=text:Untitled", "StayOnTop=int:1", "ShowPasswords=int:0",
                            "ShowOnlyUnassigned=int:0", "AutoAddURL=int:1", "WindowWidth=int:",
                            "WindowHeight=int:", "WindowState=int:0", "WindowLeft=int:", "WindowTop=int:"})
    EXPECT_TRUE(written.contains(QString::fromLatin1(value), Qt::CaseInsensitive)) << value << "\n"
                                                                                 << written.toStdString();
}

TEST_F(TrayFlowTest, WithoutAMainWindowOnlyTheFileNameAndSwitchesAreWritten) {
  // The settings have to be in place before StartProgram(), which reads them. StayOnTop=0 is the
  // opposite of the first-run default, so finding it false proves that the stored value was taken.
  WriteSettings("WindowLeft=int:11\nWindowTop=int:12\nWindowWidth=int:500\nWindowHeight=int:400\n"
                "WindowState=int:0\nStayOnTop=int:0\n");
  StartProgram();
  EXPECT_TRUE(settings_.RestorePlacement);
  EXPECT_FALSE(settings_.StayOnTop);
  tray_->pmnTrayExitClick();  // no main window: no question
  EndProgram();
  const QString written = ReadSettings();
  EXPECT_TRUE(written.contains("LastUsed=text:Untitled"));
  EXPECT_TRUE(written.contains("StayOnTop=int:0"));
  // The old placement is kept as it was.
  EXPECT_TRUE(written.contains("WindowLeft=int:11"));
  // No window existed to measure, so the four placement values must come through the run untouched
  // rather than be overwritten with zeros or defaults.
  EXPECT_TRUE(written.contains("WindowWidth=int:500"));
}

// The placement makes a full round trip here: set on a live window, written by EndProgram(), read
// by a second start and applied when the window first shows.
TEST_F(TrayFlowTest, PlacementIsTakenBeforeTheMainWindowGoesAndRestoredAtTheFirstShowing) {
  StartProgram();
  OpenWindow();
  Window()->setGeometry(40, 50, 640, 480);
  EndProgram();
  const QString written = ReadSettings();
  EXPECT_TRUE(written.contains("WindowWidth=int:640")) << written.toStdString();
  EXPECT_TRUE(written.contains("WindowHeight=int:480"));

  // settings_ belongs to the fixture and would carry values over from the first run. Resetting it
  // means the size seen below can only have come from the settings file.
  settings_ = Settings{};
  StartProgram();
  ASSERT_TRUE(settings_.RestorePlacement);
  OpenWindow();
  EXPECT_EQ(Window()->size(), QSize(640, 480));
  // RestorePlacement works once: it is true from the start until the first showing has used the
  // placement, then false, so later showings do not move the window back.
  EXPECT_FALSE(settings_.RestorePlacement);
}

TEST_F(TrayFlowTest, ARestoredPlacementIsKeptFullyOnTheScreen) {
  // availableGeometry() leaves out panels and task bars, so a window that fits in it is not
  // covered by them.
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    QRect saved;
  };
  // QRect::right() is left + width - 1. On a 1920 pixel wide screen starting at 0 it is 1919, so
  // the first case saves a left of 1899, and a window 400 wide would reach to 2298. The third case
  // is twice the screen in both directions: no move alone can make it fit, it has to shrink as
  // well.
  const Case cases[] = {
      {"left beyond the right edge", {screen.right() - 20, 40, 400, 300}},
      {"title bar above the screen", {30, -200, 400, 300}},
      {"saved at a larger scale", {-50, -50, screen.width() * 2, screen.height() * 2}},
      {"on a screen that is gone", {-3000, 5000, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(QStringLiteral("WindowLeft=int:%1\nWindowTop=int:%2\nWindowWidth=int:%3\nWindowHeight=int:%4\n"
                                 "WindowState=int:0\n")
                      .arg(c.saved.left())
                      .arg(c.saved.top())
                      .arg(c.saved.width())
                      .arg(c.saved.height()));
    // Each case starts from fresh settings, because the showing in the case before has already
    // used up RestorePlacement.
    settings_ = Settings{};
    StartProgram();
    ASSERT_TRUE(settings_.RestorePlacement);
    OpenWindow();
    // frameGeometry() includes the title bar and borders, unlike geometry(). A check of the inner
    // area alone would pass with the title bar above the screen, where the user could not grab it.
    EXPECT_TRUE(screen.contains(Window()->frameGeometry())) << Window()->frameGeometry().x() << ","
                                                            << Window()->frameGeometry().y() << " "
                                                            << Window()->frameGeometry().width() << "x"
                                                            << Window()->frameGeometry().height();
    EndProgram();
  }
}

// The cases cover wrong case, right switch in second place, no argument and another switch. Only
// the exact "-p" in first place may open the window.
TEST_F(TrayFlowTest, OnlyAnExactFirstArgumentDashPOpensTheWindowWhenTheSplashGoes) {
  struct Case {
    QStringList arguments;
    bool opens;
  };
  const Case cases[] = {{{"-p"}, true}, {{"-P"}, false}, {{"x.kvl", "-p"}, false}, {{}, false}, {{"-d"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    StartProgram(c.arguments);
    tray_->show();
    // Three ticks are the whole life of the splash. Calling SplashTick() directly spares the test
    // from waiting for splashTimer.
    for (int tick = 0; tick < 3; ++tick) tray_->SplashTick();
    EXPECT_FALSE(tray_->isVisible());
    // Without "-p" there may be no window at all, so the null check has to come first; no window
    // and a hidden window both count as not opened.
    EXPECT_EQ(Window() != nullptr && Window()->isVisible(), c.opens);
    EndProgram();
  }
}

// A desktop without a tray, as the splash finds it when it goes.
class NoTrayTest : public AppFixture {
 protected:
  // Takes the tray away after the start but before the splash shows, then runs the splash to its
  // end, the point at which the program must settle how its window is reached.
  void StartWithoutTray(const QStringList& arguments = {}) {
    StartProgram(arguments);
    trayService_->available = false;
    tray_->show();
    for (int tick = 0; tick < 3; ++tick) tray_->SplashTick();
  }

  // Clicks the window's close box: the close request of the window system.
  void CloseBox() {
    // windowHandle() is null until the widget has a native window, so the window must have been
    // shown before this is called.
    ASSERT_NE(Window()->windowHandle(), nullptr);
    Window()->windowHandle()->close();
  }
};

TEST_F(NoTrayTest, TheSplashSaysHowTheWindowIsReached) {
  // With a tray from the start, the tick must leave the hint as it is. Without one, the same tick
  // must change it from the second text to the first.
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray);
    StartProgram();
    trayService_->available = tray;
    tray_->show();
    EXPECT_EQ(tray_->clickHintLabel->text(), tray ? "Click icon to open." : "The window opens in a moment.");
    // A tray that appears while the splash shows changes it.
    trayService_->available = true;
    tray_->SplashTick();
    EXPECT_EQ(tray_->clickHintLabel->text(), "Click icon to open.");
    EndProgram();
  }
}

// Closes the window three times with three different answers. Only the last may end the program,
// and after the other two the window must still show, since no tray icon could bring it back.
TEST_F(NoTrayTest, TheWindowShowsWhenTheSplashGoesAndItsCloseBoxAsksAsExitDoes) {
  StartWithoutTray();
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_FALSE(tray_->isVisible());
  EXPECT_FALSE(tray_->TrayPresent());
  EXPECT_FALSE(tray_->trayIcon->Active());
  bool terminated = false;
  // Replacing Terminate records the wish to end without ending anything, so window and document
  // stay usable for the checks that follow. It must be in place before the first close.
  Commands().Terminate = [&] { terminated = true; };

  // The answer is laid down before the close, because the question is raised and answered inside
  // CloseBox().
  prompts_.AnswerMessage(MsgResult::No);
  CloseBox();
  EXPECT_EQ(prompts_.Last().text, "Are you sure you want to exit Kelvane and remove the icon from the tray?");
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(Window()->isVisible());  // hiding it would leave no way back

  // Unsaved changes are offered for saving in the same one question, as Exit offers them; Cancel
  // keeps the program.
  AddRow(document_->passwordEntries, {{"Description", "Bank"}});
  // Makes sure the next close meets unsaved changes; without them it would bring the plain exit
  // question again instead of Save, Discard and Cancel.
  ASSERT_TRUE(document_->IsModified());
  prompts_.AnswerMessage(MsgResult::Cancel);
  CloseBox();
  EXPECT_EQ(prompts_.Last().buttons, MsgButtons::SaveDiscardCancel);
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(Window()->isVisible());

  prompts_.AnswerMessage(MsgResult::Discard);
  CloseBox();
  EXPECT_TRUE(terminated);
}

TEST_F(NoTrayTest, ATrayThatAppearsLaterTakesTheWindowOnCloseAndOneThatGoesGivesItBack) {
  StartWithoutTray();
  ASSERT_NE(Window(), nullptr);
  // The desktop is asked again and again after the splash.
  EXPECT_TRUE(tray_->trayWatchTimer->isActive());

  trayService_->available = true;
  // WatchTray() is called by hand in place of waiting for trayWatchTimer.
  tray_->WatchTray();
  EXPECT_TRUE(tray_->TrayPresent());
  EXPECT_TRUE(tray_->trayIcon->Active());
  CloseBox();
  // With the icon there, the close box only hides the window and asks nothing, as the tray offers
  // a way back.
  EXPECT_FALSE(Window()->isVisible());
  EXPECT_TRUE(prompts_.Asked().empty());

  trayService_->available = false;
  tray_->WatchTray();
  OpenWindow();
  prompts_.AnswerMessage(MsgResult::No);
  CloseBox();
  // The count covers the whole test. The close with a tray added no prompt, so the single one
  // belongs to the close after the tray went.
  EXPECT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(Window()->isVisible());
}

TEST_F(NoTrayTest, AWindowMadeAfterTheTrayWentClosesAsExitToo) {
  // The tray is known to be missing before any window exists (a -p start opens the window at the
  // same moment); the window made then follows it.
  StartWithoutTray({"-p"});
  ASSERT_NE(Window(), nullptr);
  bool terminated = false;
  Commands().Terminate = [&] { terminated = true; };
  prompts_.AnswerMessage(MsgResult::Yes);
  CloseBox();
  EXPECT_TRUE(terminated);
}

// Without window or tray the user could not reach the program at all, so cancelling the prompt has
// to end it.
TEST_F(NoTrayTest, ACancelledFirstPasswordPromptEndsTheProgram) {
  const QString vault = MakeVault("vault.kvl", "Secret");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();
  trayService_->available = false;
  prompts_.AnswerDialog(CancelDialog());
  // The ticks run from inside exec(), since a request to quit has no effect before the event loop
  // runs.
  QTimer::singleShot(0, tray_, [this] {
    for (int tick = 0; tick < 3; ++tick) tray_->SplashTick();
  });
  // Exit code 7 marks a loop that this timer had to stop. The 0 expected below therefore proves
  // that the program ended by itself.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(Window(), nullptr);
}

// The counterpart with a tray: "-p" brings up the prompt as the splash goes, and after the cancel
// the program must go on running.
TEST_F(NoTrayTest, WithATrayACancelledFirstPromptKeepsTheProgramInTheTray) {
  const QString vault = MakeVault("vault.kvl", "Secret");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram({"-p"});
  prompts_.AnswerDialog(CancelDialog());
  QTimer::singleShot(0, tray_, [this] {
    for (int tick = 0; tick < 3; ++tick) tray_->SplashTick();
  });
  // Here 7 is the expected result: the loop was still running when the timer fired. The wait is
  // short because every passing run sits through it.
  QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7);
  EXPECT_TRUE(tray_->TrayPresent());
}

// The position is taken from the full screen, not the area without panels. On a 1920 x 1080 screen
// a splash of 258 x 86 would sit at x = 1920 - 258 - 70 = 1592 and y = 1080 - 86 - 70 = 924.
TEST_F(TrayFlowTest, TheSplashAddsADotEachTickSitsSeventyPixelsFromTheCornerAndHidesAfterThree) {
  StartProgram();
  tray_->show();
  EXPECT_TRUE(tray_->trayIcon->Active());
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_EQ(tray_->x(), screen.width() - tray_->width() - 70);
  EXPECT_EQ(tray_->y(), screen.height() - tray_->height() - 70);
  EXPECT_GE(tray_->width(), 258);
  EXPECT_GE(tray_->height(), 86);

  tray_->SplashTick();
  tray_->SplashTick();
  // Two ticks give five dots and the third gives six, so the text starts out with three.
  EXPECT_EQ(tray_->loadingLabel->text(), "Loading Tray Icon.....");
  EXPECT_TRUE(tray_->isVisible());
  EXPECT_TRUE(tray_->splashTimer->isActive());
  // The last tick still adds its dot before it hides the splash and stops the timer.
  tray_->SplashTick();
  EXPECT_EQ(tray_->loadingLabel->text(), "Loading Tray Icon......");
  EXPECT_FALSE(tray_->isVisible());
  EXPECT_FALSE(tray_->splashTimer->isActive());
  EXPECT_FALSE(tray_->copyrightLabel->text().trimmed().isEmpty());
}

TEST_F(TrayFlowTest, ALastUsedOfAnotherTypeIsReportedAndTheCommandLineLeftAlone) {
  WriteSettings("LastUsed=int:5\n");
  // The error is raised during the start itself, so its answer has to be ready before
  // StartProgram(). After the error "-p" is not acted on and the vault falls back to Untitled.
  prompts_.AnswerMessage(MsgResult::OK);
  StartProgram({"-p"});
  EXPECT_EQ(prompts_.Last().text, "Invalid data type for 'LastUsed'");
  EXPECT_EQ(prompts_.Last().title, "Kelvane");
  EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
  EXPECT_FALSE(tray_->openAtStart);
  EXPECT_EQ(document_->FileName(), "Untitled");
}

TEST_F(TrayFlowTest, TheTrayMenuOffersOpenNewAndExitAndHidesTheFieldItems) {
  StartProgram();
  QStringList shown, hidden;
  // actions() gives the items in menu order. Separators have no text of their own and are noted as
  // "-", so the lists also fix which separator is hidden along with the field items.
  for (QAction* item : tray_->trayMenu->actions())
    (item->isVisible() ? shown : hidden).append(item->isSeparator() ? QStringLiteral("-") : item->text());
  EXPECT_EQ(shown, QStringList({"&Open", "&New Password File...", "&Lock", "-", "E&xit"}));
  EXPECT_EQ(hidden, QStringList({"P&roperties", "-", "&Account", "&Password", "&Customer ID"}));
  EXPECT_EQ(tray_->trayMenu->defaultAction(), tray_->openAction);
  // The field items are hidden but still hold the choice of which field gets copied; the password
  // is chosen at the start.
  EXPECT_TRUE(tray_->copyPasswordAction->isChecked());
  EXPECT_EQ(tray_->trayIcon->PopupMenu(), tray_->trayMenu);
  EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane");
}

TEST_F(TrayFlowTest, FirstClickAsksForTheMasterPasswordOfTheLastVault) {
  const QString vault = MakeVault("vault.kvl", "Secret");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();

  // The vault was made with "Secret" and opens with "secret": case does not count in the master
  // password.
  prompts_.AnswerDialog(TypePasswords({"secret"}));
  OpenWindow();
  EXPECT_EQ(prompts_.Last().title, "Master Password - vault.kvl");
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - vault.kvl");
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
}

// A cancel must leave no trace: no window, Opened() still false and openBusy released. Only then
// does the next request go through the password prompt again instead of showing an empty vault.
TEST_F(TrayFlowTest, ACancelledFirstRequestShowsNothingAndTheNextOneAsksAgain) {
  const QString vault = MakeVault("vault.kvl", "Secret");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();

  prompts_.AnswerDialog(CancelDialog());
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  EXPECT_EQ(prompts_.Asked().size(), 1u);  // no message after the cancelled prompt
  EXPECT_EQ(Window(), nullptr);
  EXPECT_FALSE(document_->Opened());
  EXPECT_FALSE(tray_->openBusy);

  prompts_.AnswerDialog(TypePasswords({"Secret"}));
  OpenWindow();
}

// A missing last vault is no error: no prompt is expected, and the name is kept for the empty
// vault. A missing file handed over by a later start is treated differently and is reported.
TEST_F(TrayFlowTest, AMissingLastVaultStartsEmptyUnderItsName) {
  WriteSettings("LastUsed=text:" + Path("gone.kvl") + "\n");
  StartProgram();
  OpenWindow();
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - gone.kvl");
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 0);
}

TEST_F(TrayFlowTest, AVaultThatCannotBeReadIsReportedWithItsReason) {
  // A folder where the vault should be: it exists, but no file can be read from it.
  QDir().mkpath(Path("folder.kvl"));
  WriteSettings("LastUsed=text:" + Path("folder.kvl") + "\n");
  StartProgram();
  prompts_.AnswerMessage(MsgResult::OK);
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Last().title, "Kelvane");
  EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
  // A failed read must not be passed off as a cancelled password; the message has to carry a
  // reason of its own.
  EXPECT_NE(prompts_.Last().text, "Password Cancelled");
  EXPECT_FALSE(prompts_.Last().text.isEmpty());
  EXPECT_FALSE(document_->Opened());
}

class LockedVaultTest : public AppFixture {
 protected:
  // A vault with a master password, opened on the first click and then closed (which locks it).
  void OpenAndClose() {
    const QString vault = MakeVault("vault.kvl", "Secret");
    WriteSettings("LastUsed=text:" + vault + "\n");
    StartProgram();
    prompts_.AnswerDialog(TypePasswords({"Secret"}));
    OpenWindow();
    // Closing only hides the window, so Window() stays valid for the checks here and in the tests.
    Window()->close();
    ASSERT_FALSE(Window()->isVisible());
    ASSERT_TRUE(document_->IsLocked());
    // Drops the prompt of the first opening, so that each test counts its own prompts from zero.
    prompts_.Clear();
  }
};

TEST_F(LockedVaultTest, TheHiddenWindowComesBackOnlyWithTheMasterPassword) {
  OpenAndClose();
  // Takes the tick off Lock first, so that finding it checked after the showing proves that the
  // showing set it. setChecked() does not emit triggered(), and the vault stays locked, as the
  // prompt shows.
  Window()->lockAction->setChecked(false);
  prompts_.AnswerDialog(TypePasswords({"SECRET"}));
  ASSERT_TRUE(tray_->pmnTrayOpenClick());
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(prompts_.Last().title, "Master Password - vault.kvl");
  // Locked again, so the next showing after a close asks again; Lock shows checked.
  EXPECT_TRUE(document_->IsLocked());
  EXPECT_TRUE(Window()->lockAction->isChecked());
  EXPECT_TRUE(Window()->lockTool->isChecked());

  // While the window shows, a click only brings it forward.
  EXPECT_TRUE(tray_->pmnTrayOpenClick());
  // Still one prompt, although the vault counts as locked: being locked matters only when a hidden
  // window is to be shown.
  EXPECT_EQ(prompts_.Asked().size(), 1u);
}

TEST_F(LockedVaultTest, TheTrayShowsAClosedPadlockWhileTheVaultIsLockedAndAnOpenOneWhileItShows) {
  const QString vault = MakeVault("vault.kvl", "Secret");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kLockedPicture);  // nothing read yet
  EXPECT_EQ(tray_->trayIcons->Count(), 2);

  prompts_.AnswerDialog(CancelDialog());
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kLockedPicture);

  prompts_.AnswerDialog(TypePasswords({"Secret"}));
  OpenWindow();
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kOpenPicture);
  Window()->close();  // Lock is checked: closing locks
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kLockedPicture);

  prompts_.AnswerDialog(TypePasswords({"Secret"}));
  OpenWindow();
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kOpenPicture);
  // Unlocked by hand, the hidden window comes back without a question: the padlock stays open.
  Window()->lockAction->trigger();
  ASSERT_FALSE(document_->IsLocked());
  Window()->hide();
  EXPECT_EQ(tray_->trayIcon->IconIndex(), TrayForm::kOpenPicture);
}

TEST_F(LockedVaultTest, ThreeWrongPasswordsKeepTheWindowHiddenAndSaySo) {
  OpenAndClose();
  // All message answers are laid down up front: three for the wrong guesses, raised while the
  // password dialog is still open, and a fourth further down for the closing message after it.
  for (int i = 0; i < 3; ++i) prompts_.AnswerMessage(MsgResult::OK);  // "You have entered an invalid password."
  prompts_.AnswerDialog(TypePasswords({"a", "b", "c"}));
  prompts_.AnswerMessage(MsgResult::OK);
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  EXPECT_EQ(prompts_.Last().text, "You did not supply the correct master\npassword for \"vault.kvl\"");
  EXPECT_EQ(prompts_.Last().title, "Kelvane");
  EXPECT_EQ(prompts_.Last().buttons, MsgButtons::OK);
  EXPECT_FALSE(Window()->isVisible());
  EXPECT_TRUE(document_->IsLocked());
  EXPECT_FALSE(tray_->openBusy);
}

// Unlike three wrong guesses, a cancel brings no message afterwards, so only the dialog gets an
// answer.
TEST_F(LockedVaultTest, ACancelledPromptKeepsTheWindowHiddenAndTheVaultLocked) {
  OpenAndClose();
  prompts_.AnswerDialog(CancelDialog());
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  EXPECT_FALSE(Window()->isVisible());
  EXPECT_TRUE(document_->IsLocked());
}

TEST_F(LockedVaultTest, ClicksWhileThePromptIsOpenAreIgnored) {
  OpenAndClose();
  // Starts as true so that the false expected below can only come from the nested click; if the
  // dialog never ran, the test would fail.
  bool nestedResult = true;
  prompts_.AnswerDialog([&](QDialog& dialog) {
    nestedResult = tray_->pmnTrayOpenClick();
    // TypePasswords() returns a function that fills in a dialog. It is called here by hand, after
    // the nested click, so that the outer request still succeeds.
    return TypePasswords({"Secret"})(dialog);
  });
  EXPECT_TRUE(tray_->pmnTrayOpenClick());
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(prompts_.Asked().size(), 1u);
}

// An untitled vault can be locked, yet being locked does not by itself lead to a question when the
// window comes back.
TEST_F(TrayFlowTest, AnUntitledVaultWithAMasterPasswordShowsAgainWithoutAQuestion) {
  StartProgram();
  OpenWindow();
  document_->SetMasterPassword("Secret");
  Window()->close();
  ASSERT_TRUE(document_->IsLocked());
  OpenWindow();
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(TrayFlowTest, TrayRequestsReuseTheOneMainWindow) {
  StartProgram();
  OpenWindow();
  MainWindow* first = Window();
  Window()->close();
  OpenWindow();
  EXPECT_EQ(Window(), first);
  int windows = 0;
  // Adds 1 for each form that is a main window and 0 for the others. The count would find a second
  // window that comparing Window() with the first one could miss.
  for (QWidget* form : ApplicationForms()) windows += qobject_cast<MainWindow*>(form) != nullptr;
  EXPECT_EQ(windows, 1);
}

// New is used before anything was opened, while the settings still name vault.kvl. It has to mark
// the vault as opened, or the next Open would still take the first-request path and load that
// file.
TEST_F(TrayFlowTest, TrayNewMarksTheVaultOpenedAndStartsAnUntitledOne) {
  const QString vault = MakeVault("vault.kvl", "");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();
  tray_->pmnTrayNewClick();
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_TRUE(document_->Opened());
  EXPECT_EQ(document_->FileName(), "Untitled");
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - Untitled");
  // A later click does not load the last file over the new vault.
  OpenWindow();
  EXPECT_EQ(document_->FileName(), "Untitled");
}

// The exit runs inside the loop from a zero timer. A result of 0 means it ended the loop, 7 that
// the guard timer had to.
TEST_F(TrayFlowTest, ExitFromTheTrayBeforeAnyWindowEndsTheLoopWithoutAQuestion) {
  StartProgram();
  QTimer::singleShot(0, tray_, [this] { tray_->pmnTrayExitClick(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(prompts_.Asked().empty());
}

// Only the existing window makes the difference to the test before. The vault has no changes, so
// the question offers Yes and No instead of saving.
TEST_F(TrayFlowTest, ExitFromTheTrayAsksWhenTheWindowExists) {
  StartProgram();
  OpenWindow();
  bool terminated = false;
  Commands().Terminate = [&] { terminated = true; };
  prompts_.AnswerMessage(MsgResult::No);
  tray_->pmnTrayExitClick();
  EXPECT_EQ(prompts_.Last().text, "Are you sure you want to exit Kelvane and remove the icon from the tray?");
  EXPECT_EQ(prompts_.Last().buttons, MsgButtons::YesNo);
  EXPECT_FALSE(terminated);
  prompts_.AnswerMessage(MsgResult::Yes);
  tray_->pmnTrayExitClick();
  EXPECT_TRUE(terminated);
}

TEST_F(TrayFlowTest, TheHiddenFieldChoiceCopiesThatFieldOfTheCurrentEntry) {
  const QString vault = MakeVault("vault.kvl", "");
  WriteSettings("LastUsed=text:" + vault + "\n");
  StartProgram();
  OpenWindow();
  // The copy takes its value from the current entry, so one is made current first.
  document_->passwordEntries.First();
  // Choosing a field does two things at once: it moves the check mark away from the password and
  // puts the account of the current entry, "me", on the clipboard.
  tray_->pmnTrayUserIDClick(tray_->copyAccountAction);
  EXPECT_EQ(document_->FieldToCopy(), 1);
  EXPECT_TRUE(tray_->copyAccountAction->isChecked());
  EXPECT_FALSE(tray_->copyPasswordAction->isChecked());
  EXPECT_EQ(QApplication::clipboard()->text(), "me");
}


TEST_F(TrayFlowTest, AHandedOverFileIsTheFirstRequestsVaultOrOpenedAsWithOpenLater) {
  const QString first = MakeVault("first.kvl", "");
  const QString second = MakeVault("second.kvl", "");
  WriteSettings("LastUsed=text:" + first + "\n");
  StartProgram();

  // Before any request the named file replaces the last one used.
  RunRequest({"", second}, *tray_, *host_);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - second.kvl");

  // Later, unsaved changes are offered for saving first, as Open does.
  document_->passwordEntries.Append();
  document_->passwordEntries.FieldByName("Description").SetAsString("Bank");
  document_->passwordEntries.Post();
  // Hidden first, so that the visible window below proves the request showed it even though the
  // opening was cancelled.
  Window()->hide();
  prompts_.AnswerMessage(MsgResult::Cancel);
  RunRequest({"", first}, *tray_, *host_);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(document_->FileName(), second.toStdString());
  // The cancel kept both the vault and its unsaved changes, so the same request asks again. No
  // gives the changes up and lets first.kvl open.
  prompts_.AnswerMessage(MsgResult::No);
  RunRequest({"", first}, *tray_, *host_);
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - first.kvl");
}

TEST_F(TrayFlowTest, AHandedOverFileThatDoesNotExistIsNamedAndTheVaultStays) {
  const QString first = MakeVault("first.kvl", "pw");
  WriteSettings("LastUsed=text:" + first + "\n");
  // The missing file is handed over once before any vault was opened and once after. Both must end
  // with the same single error, and neither may change the vault's name or whether it counts as
  // opened.
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "after the first request" : "as the first request");
    StartProgram();
    if (opened) {
      prompts_.AnswerDialog(TypePasswords({"pw"}));
      OpenWindow();
    }
    // In the second pass the password prompt has already been counted; clearing leaves only the
    // prompts of the request itself.
    prompts_.Clear();
    prompts_.AnswerMessage(MsgResult::OK);
    RunRequest({"", Path("gone.kvl")}, *tray_, *host_);
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Last().text, "The file \"" + Path("gone.kvl") + "\" does not exist.");
    EXPECT_EQ(prompts_.Last().title, "Kelvane");
    EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
    EXPECT_EQ(document_->FileName(), first.toStdString());
    EXPECT_EQ(document_->Opened(), opened);
    // Naming a missing file must not create it.
    EXPECT_FALSE(QFile::exists(Path("gone.kvl")));
    // Ending the program writes LastUsed for the next pass. As the vault stayed first.kvl, both
    // passes start from the same file.
    EndProgram();
  }
}

// With an empty file name there is nothing to open in place of the vault, so the request comes
// down to showing the window.
TEST_F(TrayFlowTest, AHandedOverRequestWithoutAFileShowsTheWindow) {
  StartProgram();
  RunRequest({"-p", ""}, *tray_, *host_);
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
}

}  // namespace
}  // namespace kelvane::test

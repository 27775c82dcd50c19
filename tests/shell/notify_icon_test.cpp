/*
 * Runs a tray icon against a recording tray and checks which calls reach the tray, and when.
 * Make() gives the icon a FakeTray that writes to the fixture's calls_, and finds the icon's
 * update timer by its object name. Adding and removing are recorded at once, while changes of tip
 * or image start the timer and arrive as one "modify" when the event loop runs, which is what
 * Settle() waits for. In the other direction, tests report activations and watch the mouse events,
 * the menu and the form that follow. The last test runs without the recording tray.
 */
#include "shell/notify_icon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The tray as the tests see it: every call, with the tip and the number of the image shown.
struct TrayCall {
  std::string kind;  // "add", "modify", "remove"
  QString tip;
  int image = -1;    // index into the test's images; -1 for none
  // Lets whole call lists be compared at once, so a single EXPECT_EQ checks the order, the tips,
  // the images and that there are no extra calls.
  bool operator==(const TrayCall&) const = default;
};

// gtest uses this to print the calls of a failed comparison, for example modify(Kelvane, 1).
std::ostream& operator<<(std::ostream& os, const TrayCall& c) {
  return os << c.kind << "(" << c.tip.toStdString() << ", " << c.image << ")";
}

// Hues lie 40 degrees apart, so three images get 0, 40 and 80. A hue must stay below 360, which
// allows at most nine images. QPixmap needs the application object, so call this only while tests
// run.
QList<QIcon> Images(int count) {
  QList<QIcon> icons;
  for (int i = 0; i < count; ++i) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor::fromHsv(i * 40, 255, 255));
    icons.append(QIcon(pixmap));
  }
  return icons;
}

// Records into a list that outlives it: the tray goes with its icon.
class FakeTray final : public TrayService {
 public:
  // The icons may be copied here, because copies of a QIcon share its cacheKey() and Modify() can
  // still recognise them.
  FakeTray(QList<QIcon> images, std::vector<TrayCall>& calls) : calls(calls), images_(std::move(images)) {}
  void Add() override { calls.push_back({"add", {}, -1}); }
  // Turns the icon back into its number by comparing cache keys. A null icon, or one that is not
  // among the images, is recorded as -1.
  void Modify(const QString& tip, const QIcon& icon) override {
    int image = -1;
    for (int i = 0; i < images_.size(); ++i)
      if (!icon.isNull() && images_[i].cacheKey() == icon.cacheKey()) image = i;
    calls.push_back({"modify", tip, image});
  }
  void Remove() override { calls.push_back({"remove", {}, -1}); }
  bool Available() const override { return true; }

  // A reference to the fixture's list, so the "remove" made while an icon is being destroyed can
  // still be read afterwards.
  std::vector<TrayCall>& calls;

 private:
  QList<QIcon> images_;
};

// Linux keeps one directory per thread of the process in /proc/self/task, so counting the
// directories counts the threads.
int ThreadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// An icon on a tray that records; Settle() runs the event loop until the tray has been updated.
class NotifyIconTest : public ::testing::Test {
 protected:
  // The icon takes ownership of the tray and of its timer, so tray_ and updateTimer_ are plain
  // pointers to parts of the icon made last. They must not be used once that icon is destroyed.
  std::unique_ptr<NotifyIcon> Make(QObject* owner = nullptr) {
    auto tray = std::make_unique<FakeTray>(images_, calls_);
    tray_ = tray.get();
    auto icon = std::make_unique<NotifyIcon>(owner, std::move(tray));
    updateTimer_ = icon->findChild<QTimer*>(QStringLiteral("trayUpdateTimer"));
    return icon;
  }
  // An active timer means that an update is still to be sent; with none pending this returns at
  // once. The limit of ten seconds turns a timer that never stops into a failure instead of a
  // hang.
  void Settle() {
    ASSERT_NE(updateTimer_, nullptr);
    QDeadlineTimer deadline(10000);
    while (updateTimer_->isActive() && !deadline.hasExpired()) QCoreApplication::processEvents();
    ASSERT_FALSE(updateTimer_->isActive());
  }
  // Empties the record while returning it, so each check sees just the calls made since the
  // previous one.
  std::vector<TrayCall> Take() { return std::exchange(calls_, {}); }
  std::vector<TrayCall> SettleAndTake() {
    Settle();
    return Take();
  }
  // Keeps the order of images_, so an index into the list is also the image number that FakeTray
  // records.
  void ListAllImages(IconList& list) {
    for (const QIcon& image : images_) list.Add(image);
  }

  QList<QIcon> images_ = Images(3);
  std::vector<TrayCall> calls_;
  FakeTray* tray_ = nullptr;
  QTimer* updateTimer_ = nullptr;
};

TEST_F(NotifyIconTest, TheIconIsAddedAtOnceAndItsTipAndImageFollowAtTheNextTurn) {
  auto icon = Make();
  IconList list;
  ListAllImages(list);
  icon->SetHint("Kelvane");
  icon->SetImageList(&list);
  icon->SetIconIndex(1);
  EXPECT_TRUE(SettleAndTake().empty());  // inactive: the tray is left alone

  for (int round = 0; round < 2; ++round) {  // switched on again, the icon comes back as it was
    icon->SetActive(true);
    // Taken before the event loop has run: the add is immediate and carries neither tip nor image,
    // which follow with the "modify".
    EXPECT_EQ(Take(), (std::vector<TrayCall>{{"add", {}, -1}}));
    EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"modify", "Kelvane", 1}}));
    icon->SetActive(false);
    EXPECT_EQ(Take(), (std::vector<TrayCall>{{"remove", {}, -1}}));
    EXPECT_TRUE(SettleAndTake().empty());
  }
}

TEST_F(NotifyIconTest, ChangesInOneTurnReachTheTrayOnceWithoutAThread) {
  auto icon = Make();
  IconList list;
  ListAllImages(list);
  const int threads = ThreadCount();
  icon->SetImageList(&list);
  icon->SetActive(true);
  icon->SetHint("first");
  icon->SetIconIndex(2);
  icon->SetHint("Kelvane");
  // A single turn instead of Settle(), since the merged update must not need more. Neither the
  // hint "first" nor any state between the setters may show.
  QCoreApplication::processEvents();  // one turn
  EXPECT_EQ(Take(), (std::vector<TrayCall>{{"add", {}, -1}, {"modify", "Kelvane", 2}}));
  EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(NotifyIconTest, EachSetterUpdatesTheTrayAndTheSameValueTouchesNothing) {
  auto icon = Make();
  IconList list;
  ListAllImages(list);
  icon->SetActive(true);
  SettleAndTake();
  struct Case {
    const char* what;
    std::function<void()> set;
    TrayCall shown;
  };
  // The rows build on each other and must keep this order. Index 2 shows no image while there is
  // no list, yet it still causes an update; once the list arrives, the image becomes 2.
  const Case cases[] = {
      {"hint", [&] { icon->SetHint("tip"); }, {"modify", "tip", -1}},
      {"index", [&] { icon->SetIconIndex(2); }, {"modify", "tip", -1}},
      {"list", [&] { icon->SetImageList(&list); }, {"modify", "tip", 2}},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(SettleAndTake(), std::vector<TrayCall>{c.shown}) << c.what;
    c.set();
    // Checked before the loop runs: setting the same value must not even start the timer.
    EXPECT_FALSE(updateTimer_->isActive()) << c.what << " set again";
    EXPECT_TRUE(SettleAndTake().empty()) << c.what << " set again";
  }
  icon->SetActive(true);
  icon->SetPopupMenu(nullptr);
  // Turning this off is accepted without a form as owner; only turning it on throws.
  icon->SetMinFormToTray(false);
  EXPECT_TRUE(SettleAndTake().empty());
}

TEST_F(NotifyIconTest, TheTipIsCutTo63Characters) {
  auto icon = Make();
  icon->SetActive(true);
  SettleAndTake();
  const QString x63(63, u'x');
  // This character lies outside the basic plane, so a QString holds it as two UTF-16 units. After
  // 62 letters it takes units 63 and 64, and a cut at 63 would leave half of it; the whole
  // character is dropped and 62 letters remain.
  const QString emoji = QStringLiteral("\U0001F511");
  const std::pair<QString, QString> cases[] = {
      {x63, x63},
      {x63 + "y", x63},
      {QString(200, u'z'), QString(63, u'z')},
      {QString(62, u'x') + emoji, QString(62, u'x')},  // never half a character
  };
  // The second tip is shown exactly like the first, but an update is still expected because the
  // hint itself changed.
  for (const auto& [tip, shown] : cases) {
    icon->SetHint(tip);
    EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"modify", shown, -1}})) << tip.size();
  }
}

TEST_F(NotifyIconTest, WithoutAnImageTheIconShowsNone) {
  auto icon = Make();
  IconList list;
  ListAllImages(list);
  icon->SetHint("none");
  icon->SetActive(true);  // before any list is set
  EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"add", {}, -1}, {"modify", "none", -1}}));
  icon->SetImageList(&list);
  // No index was set, so the first image appears as soon as there is a list.
  EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"modify", "none", 0}}));
  // The list holds images 0 to 2, so 7 is past its end: the image shown before must give way to
  // none.
  icon->SetIconIndex(7);
  icon->SetHint("out of range");
  EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"modify", "out of range", -1}}));
}

TEST_F(NotifyIconTest, ReferencesAreClearedWhenTheirObjectsGo) {
  auto icon = Make();
  auto list = std::make_unique<IconList>();
  ListAllImages(*list);
  auto menu = std::make_unique<QMenu>();
  icon->SetImageList(list.get());
  icon->SetPopupMenu(menu.get());
  icon->SetActive(true);
  SettleAndTake();

  // The shown image came from this list, so its end must clear the pointer and also send an update
  // without an image.
  list.reset();
  EXPECT_EQ(icon->Images(), nullptr);
  EXPECT_EQ(SettleAndTake(), (std::vector<TrayCall>{{"modify", "", -1}}));

  menu.reset();
  EXPECT_EQ(icon->PopupMenu(), nullptr);
  int ups = 0;
  icon->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
  icon->TrayActivated(QSystemTrayIcon::Context);  // no menu to open: only the event
  EXPECT_EQ(ups, 1);
}

TEST_F(NotifyIconTest, SwitchingOffOrDestroyingRemovesTheIconAtOnceAndDropsAnUpdateNotYetShown) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "switched off");
    auto icon = Make();
    icon->SetActive(true);
    icon->SetHint("never shown");
    if (destroy) {
      icon.reset();
    } else {
      icon->SetActive(false);
      // Checked in this branch only, because after icon.reset() the timer is gone and updateTimer_
      // dangles.
      EXPECT_FALSE(updateTimer_->isActive());
    }
    // Gives an update left behind the chance to run; a "modify" would then turn up in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(Take(), (std::vector<TrayCall>{{"add", {}, -1}, {"remove", {}, -1}}));
  }
}

TEST_F(NotifyIconTest, TheTraysActionsBecomeMouseEvents) {
  auto icon = Make();
  std::vector<std::string> seen;
  const QPoint at = QCursor::pos();
  icon->OnMouseDown = [&](QObject* sender, Qt::MouseButton b, Qt::KeyboardModifiers shift, int x, int y) {
    EXPECT_EQ(sender, icon.get());
    EXPECT_EQ(shift, Qt::NoModifier);
    EXPECT_EQ(QPoint(x, y), at);
    seen.push_back("down " + std::to_string(b));
  };
  icon->OnMouseUp = [&](QObject* sender, Qt::MouseButton b, Qt::KeyboardModifiers shift, int x, int y) {
    EXPECT_EQ(sender, icon.get());
    EXPECT_EQ(shift, Qt::NoModifier);
    EXPECT_EQ(QPoint(x, y), at);
    seen.push_back("up " + std::to_string(b));
  };
  icon->OnDblClick = [&](QObject* sender) {
    EXPECT_EQ(sender, icon.get());
    seen.push_back("double");
  };
  // The numbers are Qt's button values: 1 left, 2 right, 4 middle. One activation stands for a
  // whole click and so yields both a down and an up, while a double click raises only its own
  // event.
  const std::pair<QSystemTrayIcon::ActivationReason, std::vector<std::string>> cases[] = {
      {QSystemTrayIcon::Trigger, {"down 1", "up 1"}},
      {QSystemTrayIcon::Context, {"down 2", "up 2"}},
      {QSystemTrayIcon::MiddleClick, {"down 4", "up 4"}},
      {QSystemTrayIcon::DoubleClick, {"double"}},
      {QSystemTrayIcon::Unknown, {}},
  };
  for (const auto& [reason, expected] : cases) {
    seen.clear();
    // Goes through the tray rather than calling TrayActivated() directly, so the link between tray
    // and icon is tested too.
    tray_->Activated(reason);  // as the desktop's tray reports it
    EXPECT_EQ(seen, expected) << reason;
  }
}

TEST_F(NotifyIconTest, ARightReleaseRaisesTheEventBeforeTheMenuOpens) {
  auto icon = Make();
  QMenu menu;
  menu.addAction("Exit");
  std::vector<std::string> seen;
  icon->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { seen.push_back("up"); };
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    seen.push_back("menu");
    // aboutToShow comes before the menu is on screen, so closing has to wait for a turn of the
    // event loop.
    QTimer::singleShot(0, &menu, &QMenu::close);
  });
  icon->SetPopupMenu(&menu);
  icon->TrayActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(seen, (std::vector<std::string>{"up", "menu"}));
  seen.clear();
  icon->TrayActivated(QSystemTrayIcon::Trigger);  // a left release opens no menu
  EXPECT_EQ(seen, std::vector<std::string>{"up"});
}

TEST_F(NotifyIconTest, MinimisingIntoTheTrayNeedsAFormAsOwner) {
  QObject plain;
  QWidget form;
  auto* child = new QWidget(&form);
  // Three owners that are not forms: none at all, an object that is no widget, and a widget that
  // lies inside another one.
  for (QObject* owner : {static_cast<QObject*>(nullptr), &plain, static_cast<QObject*>(child)}) {
    auto icon = Make(owner);
    try {
      icon->SetMinFormToTray(true);
      ADD_FAILURE() << "no failure";
    } catch (const ENotifyIconError& e) {
      EXPECT_STREQ(e.what(), "Owner must be a form");
    }
    EXPECT_FALSE(icon->MinFormToTray());
    icon.reset();
  }
}

TEST_F(NotifyIconTest, AFormMinimisedIntoTheTrayComesBackOnALeftClick) {
  auto* form = new QWidget;
  NotifyIcon* icon = Make(form).release();  // owned by the form from here on
  icon->SetMinFormToTray(true);
  form->show();
  EXPECT_FALSE(icon->Active());

  // The window state change is delivered within this call, so the checks below need no event loop.
  form->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(icon->Active());
  EXPECT_EQ(Take(), (std::vector<TrayCall>{{"add", {}, -1}}));

  bool hiddenAtEvent = false;
  icon->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    hiddenAtEvent = !form->isVisible();
  };
  icon->TrayActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(hiddenAtEvent);  // the event comes before the restore
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_FALSE(icon->Active());
  // No "modify" in between: the loop has not run since the icon was added, and switching it off
  // drops the waiting update.
  EXPECT_EQ(Take(), (std::vector<TrayCall>{{"remove", {}, -1}}));

  icon->SetMinFormToTray(false);
  form->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(icon->Active());
  delete form;
}

TEST(NotifyIconDesktop, SwitchesOnAndOffWithTheDesktopsTray) {
  IconList list;
  list.Add(Images(1)[0]);
  // Built without a tray argument, so no calls are recorded and only Active() can be checked. The
  // list is declared first and therefore outlives the icon.
  NotifyIcon icon(nullptr);
  icon.SetImageList(&list);
  icon.SetHint("Kelvane");
  icon.SetActive(true);
  icon.SetHint("Kelvane again");
  icon.SetActive(false);
  EXPECT_FALSE(icon.Active());
}

}  // namespace
}  // namespace kelvane

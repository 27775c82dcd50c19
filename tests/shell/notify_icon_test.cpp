/*
 * Tests the tray icon in two layers, with a fake on the far side of each. NotifyIconThread is
 * given a FakeTray, which logs the calls that reach the tray; most of those tests run single
 * passes by hand, and one runs the real thread. NotifyIcon is given a FakeWorker, which logs what
 * the component asks of its worker, so activation, setters, mouse events and minimising can be
 * checked without a thread. Take empties the log in both fixtures, so a check sees only what
 * happened since the last one. The final test uses the desktop's own tray.
 */
#include "shell/notify_icon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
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
  // Lets whole call lists be compared with EXPECT_EQ; the stream operator below gives GoogleTest a
  // readable form when they differ.
  bool operator==(const TrayCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TrayCall& c) {
  return os << c.kind << "(" << c.tip.toStdString() << ", " << c.image << ")";
}

// Makes icons of different hues, 40 degrees apart. Hues end at 359, so count can be at most 9 (the
// last hue is then 320).
QList<QIcon> Images(int count) {
  QList<QIcon> icons;
  for (int i = 0; i < count; ++i) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor::fromHsv(i * 40, 255, 255));
    icons.append(QIcon(pixmap));
  }
  return icons;
}

class FakeTray final : public TrayService {
 public:
  explicit FakeTray(QList<QIcon> images) : images_(std::move(images)) {}
  void Add() override { calls.push_back({"add", {}, -1}); }
  // Recognises the image by its cache key, which copies of a QIcon share, so an icon copied on its
  // way to the tray is still found. A null or unknown icon is logged as -1.
  void Modify(const QString& tip, const QIcon& icon) override {
    int image = -1;
    for (int i = 0; i < images_.size(); ++i)
      if (!icon.isNull() && images_[i].cacheKey() == icon.cacheKey()) image = i;
    calls.push_back({"modify", tip, image});
  }
  void Remove() override { calls.push_back({"remove", {}, -1}); }
  bool Available() const override { return true; }

  std::vector<TrayCall> calls;

 private:
  QList<QIcon> images_;
};

// Runs passes of a worker that is not started, delivering what they queue to the tray.
class NotifyIconThreadTest : public ::testing::Test {
 protected:
  // The worker only queues its tray calls. sendPostedEvents delivers them at once, so they are in
  // the log when this returns.
  void Pass() {
    thread_.Pass();
    QCoreApplication::sendPostedEvents();
  }
  std::vector<TrayCall> Take() { return std::exchange(tray_.calls, {}); }

  // The order of these three matters: each is built from the one before it, and the worker is
  // destroyed before the tray it refers to.
  QList<QIcon> images_ = Images(3);
  FakeTray tray_{images_};
  NotifyIconThread thread_{tray_};
};

TEST_F(NotifyIconThreadTest, AHandOverIsShownOnceAtTheNextPass) {
  thread_.SetIcon("Kelvane", 1, images_);
  // SetIcon alone must not touch the tray; the values wait for the next pass. A second pass with
  // nothing new makes no call.
  EXPECT_TRUE(tray_.calls.empty());
  Pass();
  EXPECT_EQ(Take(), (std::vector<TrayCall>{{"modify", "Kelvane", 1}}));
  Pass();
  EXPECT_TRUE(Take().empty());
}

TEST_F(NotifyIconThreadTest, TheTipIsCutTo63Characters) {
  const QString x63(63, u'x');
  const QString emoji = QStringLiteral("\U0001F511");
  // Lengths count UTF-16 units. The key emoji takes two, so 62 letters plus the emoji make 64;
  // cutting at 63 would split the pair, and the whole emoji goes instead.
  const std::pair<QString, QString> cases[] = {
      {"", ""},
      {x63, x63},
      {x63 + "y", x63},
      {QString(200, u'z'), QString(63, u'z')},
      {QString(62, u'x') + emoji, QString(62, u'x')},  // never half a character
  };
  for (const auto& [tip, shown] : cases) {
    thread_.SetIcon(tip, 0, images_);
    Pass();
    EXPECT_EQ(Take(), (std::vector<TrayCall>{{"modify", shown, 0}})) << tip.size();
  }
}

TEST_F(NotifyIconThreadTest, WithoutAnImageTheIconShowsNone) {
  thread_.SetIcon("none", 0, {});
  Pass();
  // Index 7 lies outside the three images. Like the empty list above, it still updates the tip,
  // only without an image.
  thread_.SetIcon("out of range", 7, images_);
  Pass();
  EXPECT_EQ(Take(), (std::vector<TrayCall>{{"modify", "none", -1}, {"modify", "out of range", -1}}));
}

// Runs the event loop in slices of up to 10 ms until done holds or 10 seconds have passed. Events
// must be processed here because the worker's tray calls are delivered through this thread. The
// final call to done gives the result, so a condition met at the deadline still counts.
bool WaitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

TEST(NotifyIconThreadRun, AddsTheIconAndRemovesItBeforeItsEndReturns) {
  const QList<QIcon> images = Images(2);
  FakeTray tray(images);
  {
    // The inner scope destroys the worker while the tray lives on, so the tray's last call can be
    // read afterwards. The removal must be there as soon as the destructor has returned.
    NotifyIconThread thread(tray);
    thread.SetIcon("Kelvane", 1, images);
    thread.Run();
    ASSERT_TRUE(WaitFor([&] { return tray.calls.size() >= 2; }));
    EXPECT_EQ(tray.calls[0], (TrayCall{"add", {}, -1}));
    EXPECT_EQ(tray.calls[1], (TrayCall{"modify", "Kelvane", 1}));
    thread.SetIcon("later", 0, images);  // maybe applied, maybe not, before the end
  }
  ASSERT_FALSE(tray.calls.empty());
  EXPECT_EQ(tray.calls.back(), (TrayCall{"remove", {}, -1}));
}

// A worker that records what the component asks of it.
struct WorkerLog {
  std::vector<std::string> calls;
  int alive = 0;
};

class FakeWorker final : public NotifyIconWorker {
 public:
  // alive goes up here and down in the destructor, so a worker left behind or created twice shows
  // up as a count.
  explicit FakeWorker(WorkerLog& log) : log_(log) {
    ++log_.alive;
    log_.calls.push_back("create");
  }
  ~FakeWorker() override {
    --log_.alive;
    log_.calls.push_back("end");
  }
  void SetIcon(const QString& tip, int iconIndex, const QList<QIcon>& images) override {
    log_.calls.push_back("icon " + tip.toStdString() + " " + std::to_string(iconIndex) + " " +
                         std::to_string(images.size()));
  }
  void Run() override { log_.calls.push_back("run"); }

 private:
  WorkerLog& log_;
};

class NotifyIconTest : public ::testing::Test {
 protected:
  // Builds an icon around a fake tray and a factory that makes a FakeWorker whenever the icon asks
  // for one. tray_ is a plain pointer to the tray that the icon now owns, so it is valid only
  // while that icon lives.
  std::unique_ptr<NotifyIcon> Make(QObject* owner = nullptr) {
    auto tray = std::make_unique<FakeTray>(QList<QIcon>());
    tray_ = tray.get();
    return std::make_unique<NotifyIcon>(owner, std::move(tray),
                                         [this](TrayService&) { return std::make_unique<FakeWorker>(log_); });
  }
  std::vector<std::string> Take() { return std::exchange(log_.calls, {}); }

  WorkerLog log_;
  FakeTray* tray_ = nullptr;
};

TEST_F(NotifyIconTest, AnInactiveIconHasNoWorker) {
  auto icon = Make();
  IconList list;
  list.Add(Images(1)[0]);
  icon->SetHint("Kelvane");
  icon->SetImageList(&list);
  icon->SetIconIndex(0);
  EXPECT_TRUE(Take().empty());

  icon->SetActive(true);
  // The order matters: the new worker gets the values collected while inactive before it is run.
  // "0 1" is the icon index and the number of images.
  EXPECT_EQ(Take(), (std::vector<std::string>{"create", "icon Kelvane 0 1", "run"}));
  icon->SetActive(false);
  EXPECT_EQ(Take(), std::vector<std::string>{"end"});
  EXPECT_EQ(log_.alive, 0);
}

TEST_F(NotifyIconTest, EachSetterHandsOverWhatItChangedAndNothingForTheSameValue) {
  auto icon = Make();
  IconList list;
  icon->SetActive(true);
  Take();
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> handed;
  };
  // The cases build on each other: the hint from the first is still in the later texts. The list
  // is empty, so setting it gives the same text as the index case, yet it must be handed over
  // because the list itself is new.
  const Case cases[] = {
      {"hint", [&] { icon->SetHint("tip"); }, {"icon tip 0 0", "run"}},
      {"index", [&] { icon->SetIconIndex(2); }, {"icon tip 2 0", "run"}},
      {"list", [&] { icon->SetImageList(&list); }, {"icon tip 2 0", "run"}},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(Take(), c.handed) << c.what;
    c.set();
    EXPECT_TRUE(Take().empty()) << c.what << " set again";
  }
  // These repeat the values already held: active, no menu and no minimising. None of them may
  // reach the worker.
  icon->SetActive(true);
  icon->SetPopupMenu(nullptr);
  icon->SetMinFormToTray(false);
  EXPECT_TRUE(Take().empty());
}

TEST_F(NotifyIconTest, ReferencesAreClearedWhenTheirObjectsGo) {
  auto icon = Make();
  auto list = std::make_unique<IconList>();
  list->Add(Images(1)[0]);
  auto menu = std::make_unique<QMenu>();
  icon->SetImageList(list.get());
  icon->SetPopupMenu(menu.get());
  icon->SetActive(true);
  Take();

  // Destroying the list counts as a change for an active icon, so the worker is handed zero
  // images. The two spaces in the expected text surround the empty hint.
  list.reset();
  EXPECT_EQ(icon->Images(), nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"icon  0 0", "run"}));

  menu.reset();
  EXPECT_EQ(icon->PopupMenu(), nullptr);
  int ups = 0;
  icon->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
  icon->TrayActivated(QSystemTrayIcon::Context);  // no menu to open: only the event
  EXPECT_EQ(ups, 1);
}

TEST_F(NotifyIconTest, DestroyingAnActiveIconEndsItsWorkerFirst) {
  auto icon = Make();
  icon->SetActive(true);
  Take();
  // The fixture's log outlives the icon, so the worker's end can still be read here.
  icon.reset();
  EXPECT_EQ(Take(), std::vector<std::string>{"end"});
}

TEST_F(NotifyIconTest, TheTraysActionsBecomeMouseEvents) {
  auto icon = Make();
  std::vector<std::string> seen;
  // Read once before the events; the handlers expect this cursor position as their coordinates, so
  // the pointer must stay still during the test.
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
  // The digits are Qt::MouseButton values: left 1, right 2, middle 4. A single activation gives a
  // press and a release, a double click only its own event, and an unknown reason nothing.
  const std::pair<QSystemTrayIcon::ActivationReason, std::vector<std::string>> cases[] = {
      {QSystemTrayIcon::Trigger, {"down 1", "up 1"}},
      {QSystemTrayIcon::Context, {"down 2", "up 2"}},
      {QSystemTrayIcon::MiddleClick, {"down 4", "up 4"}},
      {QSystemTrayIcon::DoubleClick, {"double"}},
      {QSystemTrayIcon::Unknown, {}},
  };
  for (const auto& [reason, expected] : cases) {
    seen.clear();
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
    // Closes the menu from its own event loop as soon as it is up; otherwise an opening that waits
    // for the user would never return.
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
  // None of these is a form: no owner, an object that is no widget, and a widget inside another
  // one. The casts give the list a single element type.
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
  // The form deletes the icon as its child, so the test must not hold it in a unique_ptr as well;
  // deleting the form at the end frees both.
  NotifyIcon* icon = Make(form).release();  // owned by the form from here on
  icon->SetMinFormToTray(true);
  form->show();
  EXPECT_FALSE(icon->Active());

  // Minimising hides the form and activates the icon, which creates the one worker counted below.
  form->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(icon->Active());
  EXPECT_EQ(log_.alive, 1);

  bool hiddenAtEvent = false;
  // Notes whether the form was still hidden when the event came, since afterwards it is visible
  // again and the order could not be told.
  icon->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    hiddenAtEvent = !form->isVisible();
  };
  icon->TrayActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(hiddenAtEvent);  // the event comes before the restore
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_FALSE(icon->Active());
  EXPECT_EQ(log_.alive, 0);

  icon->SetMinFormToTray(false);
  // With the option off, minimising is left to the window system and the icon stays inactive.
  form->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(icon->Active());
  delete form;
}

TEST(NotifyIconDesktop, SwitchesOnAndOffWithTheDesktopsTray) {
  // Declared before the icon so that it outlives it. Only the icon's own state is checked, because
  // whether anything is shown depends on the desktop.
  IconList list;
  list.Add(Images(1)[0]);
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

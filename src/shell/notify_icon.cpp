/*
 * Keeps the wanted state of one tray icon and passes it on to a TrayService. Adding and removing
 * the icon happen at once, while changes of tip and image are stored and sent together by a
 * zero-delay timer. Clicks come back through the service's Activated callback and become mouse
 * events, the popup menu or the return of a hidden form. With minimising to the tray on, an event
 * filter on the owner form swaps the form for the icon, and a left click swaps them back.
 */
#include "shell/notify_icon.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace kelvane {
namespace {

QString CutTip(const QString& tip) {
  // Counts UTF-16 units. If an emoji's first half is unit 63, the cut would leave that half alone,
  // so it is dropped and 62 units remain.
  QString cut = tip.left(NotifyIcon::kMaxTip);
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);  // never half a character
  return cut;
}

}  // namespace

NotifyIcon::NotifyIcon(QObject* owner, std::unique_ptr<TrayService> tray)
    : QObject(owner), tray_(std::move(tray)), trayUpdateTimer_(new QTimer(this)) {
  trayUpdateTimer_->setObjectName(QStringLiteral("trayUpdateTimer"));
  trayUpdateTimer_->setSingleShot(true);
  trayUpdateTimer_->setInterval(0);
  connect(trayUpdateTimer_, &QTimer::timeout, this, &NotifyIcon::UpdateTray);
  tray_->Activated = [this](QSystemTrayIcon::ActivationReason reason) { TrayActivated(reason); };
}

// The timer is stopped and the icon removed while tray_ still exists; the callback is cleared
// because it captures this.
NotifyIcon::~NotifyIcon() {
  SetActive(false);
  if (minFormToTray_)
    if (QWidget* form = OwnerForm()) form->removeEventFilter(this);
  tray_->Activated = nullptr;
}

void NotifyIcon::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Add shows a blank icon, so the stored tip and image must be sent again after each switching
  // on.
  if (active) {
    tray_->Add();
    ScheduleTrayUpdate();
  } else {
    trayUpdateTimer_->stop();
    tray_->Remove();
  }
}

void NotifyIcon::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  ScheduleTrayUpdate();
}

void NotifyIcon::SetIconIndex(int index) {
  if (index == iconIndex_) return;
  iconIndex_ = index;
  ScheduleTrayUpdate();
}

void NotifyIcon::SetImageList(IconList* list) {
  if (list == imageList_) return;
  disconnect(imageListGone_);
  imageList_ = list;
  if (list)
    imageListGone_ = connect(list, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == imageList_) SetImageList(nullptr);
    });
  ScheduleTrayUpdate();
}

void NotifyIcon::SetPopupMenu(QMenu* menu) {
  if (menu == popupMenu_) return;
  disconnect(popupMenuGone_);
  popupMenu_ = menu;
  tray_->SetMenu(menu);
  if (menu)
    popupMenuGone_ = connect(menu, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == popupMenu_) SetPopupMenu(nullptr);
    });
}

void NotifyIcon::SetMinFormToTray(bool on) {
  if (on == minFormToTray_) return;
  QWidget* form = OwnerForm();
  // Thrown before anything changes, so a refused switch leaves the component as it was.
  if (on && !form) throw ENotifyIconError("Owner must be a form");
  minFormToTray_ = on;
  if (!form) return;
  if (on)
    form->installEventFilter(this);
  else
    form->removeEventFilter(this);
}

void NotifyIcon::ScheduleTrayUpdate() {
  // While the icon is off, changes are just stored; SetActive schedules their sending. A timer
  // already running will read the newest values, so three changes in a row cost one Modify.
  if (active_ && !trayUpdateTimer_->isActive()) trayUpdateTimer_->start();
}

void NotifyIcon::UpdateTray() {
  QIcon image;
  // An index outside the list, such as 3 in a list of three, leaves the image null and the tray
  // shows none.
  if (imageList_ && iconIndex_ >= 0 && iconIndex_ < imageList_->Count()) image = imageList_->Icons()[iconIndex_];
  tray_->Modify(CutTip(hint_), image);
}

void NotifyIcon::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  Qt::MouseButton button;
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      if (OnDblClick) OnDblClick(this);
      return;
    case QSystemTrayIcon::Trigger: button = Qt::LeftButton; break;
    case QSystemTrayIcon::Context: button = Qt::RightButton; break;
    case QSystemTrayIcon::MiddleClick: button = Qt::MiddleButton; break;
    default: return;
  }
  MouseDown(button);
  MouseUp(button);
}

void NotifyIcon::MouseDown(Qt::MouseButton button) {
  const QPoint at = QCursor::pos();
  if (OnMouseDown) OnMouseDown(this, button, Qt::NoModifier, at.x(), at.y());
}

void NotifyIcon::MouseUp(Qt::MouseButton button) {
  const QPoint at = QCursor::pos();
  if (OnMouseUp) OnMouseUp(this, button, Qt::NoModifier, at.x(), at.y());
  if (button == Qt::RightButton && popupMenu_) {
    popupMenu_->exec(at);  // waits until the menu is closed
  } else if (button == Qt::LeftButton && minFormToTray_) {
    RestoreFromTray();
  }
}

QWidget* NotifyIcon::OwnerForm() const {
  auto* widget = qobject_cast<QWidget*>(parent());
  return widget && widget->isWindow() ? widget : nullptr;
}

bool NotifyIcon::eventFilter(QObject* watched, QEvent* event) {
  // The event is passed on to the base class, so the form still handles its own state change.
  if (minFormToTray_ && event->type() == QEvent::WindowStateChange && watched == OwnerForm() &&
      OwnerForm()->isMinimized())
    MinimizeToTray();
  return QObject::eventFilter(watched, event);
}

void NotifyIcon::MinimizeToTray() {
  OwnerForm()->hide();
  SetActive(true);
}

void NotifyIcon::RestoreFromTray() {
  QWidget* form = OwnerForm();
  // Clears the minimised bit alone, so a form that was maximised before comes back maximised.
  form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
  form->raise();
  form->activateWindow();
  form->repaint();
  SetActive(false);
}

}  // namespace kelvane

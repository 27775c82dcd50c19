/*
 * Keeps the tray icon in step with the component's properties and turns tray activity into events.
 * Changes of hint, index, image list or active state are recorded and then pass through
 * UpdateThread, which makes the worker on demand and hands it the current values, or destroys it
 * once the icon is off. In the other direction, the tray's Activated callback becomes calls of the
 * mouse handlers. With the minimise option on, an event filter on the owner form hides it and
 * activates the icon, and a left click reverses both.
 */
#include "shell/notify_icon.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace kelvane {

NotifyIcon::NotifyIcon(QObject* owner, std::unique_ptr<TrayService> tray, NotifyIconWorkerFactory makeWorker)
    : QObject(owner), tray_(std::move(tray)), makeWorker_(std::move(makeWorker)) {
  if (!makeWorker_)
    makeWorker_ = [](TrayService& service) { return std::make_unique<NotifyIconThread>(service); };
  tray_->Activated = [this](QSystemTrayIcon::ActivationReason reason) { TrayActivated(reason); };
}

NotifyIcon::~NotifyIcon() {
  // The worker holds a reference to the tray service, so it has to end while tray_ still exists.
  SetActive(false);
  if (minFormToTray_)
    if (QWidget* form = OwnerForm()) form->removeEventFilter(this);
  tray_->Activated = nullptr;
}

void NotifyIcon::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  UpdateThread();
}

void NotifyIcon::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  UpdateThread();
}

void NotifyIcon::SetIconIndex(int index) {
  if (index == iconIndex_) return;
  iconIndex_ = index;
  UpdateThread();
}

void NotifyIcon::SetImageList(IconList* list) {
  if (list == imageList_) return;
  // Without this, the destruction of a list already replaced would still call back here.
  disconnect(imageListGone_);
  imageList_ = list;
  if (list)
    imageListGone_ = connect(list, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == imageList_) SetImageList(nullptr);
    });
  UpdateThread();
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
  // Thrown before minFormToTray_ changes, so a refused call leaves the component as it was.
  if (on && !form) throw ENotifyIconError("Owner must be a form");
  minFormToTray_ = on;
  if (!form) return;
  if (on)
    form->installEventFilter(this);
  else
    form->removeEventFilter(this);
}

void NotifyIcon::UpdateThread() {
  if (active_) {
    if (!worker_) worker_ = makeWorker_(*tray_);
    // The worker gets its own copy of the list: icons added to the image list later reach the tray
    // only after another property change runs this line again.
    worker_->SetIcon(hint_, iconIndex_, imageList_ ? imageList_->Icons() : QList<QIcon>());
    worker_->Run();
  } else {
    worker_.reset();  // waits until the icon is out of the tray
  }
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
  // Restoring the form also raises WindowStateChange, but it is no longer minimised then, so it is
  // not sent back to the tray.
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
  // Clears just the minimised bit, so a form that was maximised before comes back maximised.
  form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
  form->raise();
  form->activateWindow();
  form->repaint();
  SetActive(false);
}

}  // namespace kelvane

#pragma once
// NotifyIcon: one icon in the desktop's notification area, with its tip, an image of an image list,
// the user's mouse actions as events, a popup menu and, optionally, the owner form
// minimising into the tray. It drives the tray on the user-interface thread: the icon is added and
// removed at once, and the changes of tip and image made in one turn of the event loop reach the tray
// together at the next one, so an icon that does not change never wakes the program.
#include <functional>
#include <memory>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include "shell/notify_icon_icon_list.h"
#include "shell/notify_icon_tray.h"
#include "storage/errors.h"

class QMenu;
class QTimer;

namespace kelvane {

class ENotifyIconError : public Exception {
 public:
  using Exception::Exception;
};

using NotifyEvent = std::function<void(QObject* sender)>;
// x and y are the cursor's screen position; the shift state is always empty.
using MouseEvent =
    std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

class NotifyIcon : public QObject {
  Q_OBJECT

 public:
  // The most of a tip that reaches the tray.
  static constexpr int kMaxTip = 63;

  explicit NotifyIcon(QObject* owner, std::unique_ptr<TrayService> tray = MakeSystemTray());
  // Switches the icon off first, so it is out of the tray before the component is gone.
  ~NotifyIcon() override;

  // Each setter does nothing when the value is unchanged. Switching Active on adds an icon without
  // image and tip to the tray at once; the tip and image follow with the next turn of the event loop.
  bool Active() const { return active_; }
  void SetActive(bool active);
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& hint);
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int index);
  // Not owned; set to none when the list is destroyed.
  IconList* Images() const { return imageList_; }
  void SetImageList(IconList* list);
  bool MinFormToTray() const { return minFormToTray_; }
  // Throws ENotifyIconError "Owner must be a form" when switched on with an owner that is not a window.
  void SetMinFormToTray(bool on);
  // Not owned; set to none when the menu is destroyed.
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu);
  // Whether the desktop has a notification area to show the icon in.
  bool TrayAvailable() const { return tray_->Available(); }

  NotifyEvent OnDblClick;
  MouseEvent OnMouseDown;
  MouseEvent OnMouseUp;

  // The user's action as the tray reports it: a click is a press and a release of its button; a
  // right-button release then opens PopupMenu at the cursor, and a left one restores a form minimised
  // into the tray.
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the current tip and image at the next turn of the event loop, once however many changes
  // come before it.
  void ScheduleTrayUpdate();
  void UpdateTray();
  void MouseDown(Qt::MouseButton button);
  void MouseUp(Qt::MouseButton button);
  QWidget* OwnerForm() const;
  void MinimizeToTray();
  void RestoreFromTray();

  std::unique_ptr<TrayService> tray_;
  QTimer* trayUpdateTimer_;  // zero delay, single shot

  bool active_ = false;
  QString hint_;
  int iconIndex_ = 0;
  // Held by address, compared only after destroyed() and never dereferenced then.
  IconList* imageList_ = nullptr;
  QMetaObject::Connection imageListGone_;
  bool minFormToTray_ = false;
  QMenu* popupMenu_ = nullptr;
  QMetaObject::Connection popupMenuGone_;
};

}  // namespace kelvane

#pragma once
// The system tray as the icon component sees it. Used on the user-interface thread only.
#include <functional>
#include <memory>

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace kelvane {

class TrayService {
 public:
  virtual ~TrayService() = default;

  // The icon appears, without image and with an empty tip.
  virtual void Add() = 0;
  // A null icon shows no image.
  virtual void Modify(const QString& tip, const QIcon& icon) = 0;
  virtual void Remove() = 0;
  // The icon's menu, for a tray that shows the menu itself (a D-Bus StatusNotifier host reads it
  // over D-Bus); other trays leave it to the icon component, which opens it on a right click.
  virtual void SetMenu(QMenu* /*menu*/) {}
  // Whether the desktop has a notification area now. Panels start late and come and go; an icon
  // added without one docks when one appears.
  virtual bool Available() const = 0;

  // Called by the service when the user acts on the icon; set by the icon component.
  std::function<void(QSystemTrayIcon::ActivationReason)> Activated;
};

// The desktop's notification area.
std::unique_ptr<TrayService> MakeSystemTray();

}  // namespace kelvane

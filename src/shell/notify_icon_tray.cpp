#include "shell/notify_icon_tray.h"

#include <QDBusInterface>
#include <QPixmap>

namespace kelvane {
namespace {

// Qt shows the icon as a D-Bus StatusNotifierItem when a watcher with a host is on the session bus
// (KDE Plasma, GNOME with AppIndicator, most Wayland panels), else it embeds it in an XEmbed tray.
// This is the same question Qt asks when the icon is made.
bool StatusNotifierHostRegistered() {
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher);
  return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

class SystemTray final : public TrayService {
 public:
  SystemTray() {
    // The notification area refuses an icon without image; a clear one stands for "no image".
    QPixmap clear(16, 16);
    clear.fill(Qt::transparent);
    blank_ = QIcon(clear);
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      if (Activated) Activated(reason);
    });
  }

  void Add() override {
    icon_.setIcon(blank_);
    icon_.setToolTip(QString());
    icon_.show();
  }

  void Modify(const QString& tip, const QIcon& icon) override {
    icon_.setToolTip(tip);
    icon_.setIcon(icon.isNull() ? blank_ : icon);
  }

  void Remove() override { icon_.hide(); }

  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  void SetMenu(QMenu* menu) override {
    // An XEmbed tray would pop a context menu up besides the icon component's own.
    if (statusNotifierHost_) icon_.setContextMenu(menu);
  }

 private:
  QIcon blank_;
  QSystemTrayIcon icon_;
  const bool statusNotifierHost_ = StatusNotifierHostRegistered();
};

}  // namespace

std::unique_ptr<TrayService> MakeSystemTray() { return std::make_unique<SystemTray>(); }

}  // namespace kelvane

#include "shell/notify_icon_tray.h"

#include <QPixmap>

namespace kelvane {
namespace {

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

 private:
  QIcon blank_;
  QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayService> MakeSystemTray() { return std::make_unique<SystemTray>(); }

}  // namespace kelvane

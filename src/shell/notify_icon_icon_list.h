#pragma once
// The tray icon's images: a list of icons that components hold by address and whose removal they hear
// of through destroyed(). (The tool bar's ImageList in ui/common holds pictures, not icons.)
#include <QIcon>
#include <QList>
#include <QObject>

namespace kelvane {

class IconList : public QObject {
 public:
  explicit IconList(QObject* owner = nullptr) : QObject(owner) {}

  void Add(const QIcon& icon) { icons_.append(icon); }
  int Count() const { return static_cast<int>(icons_.size()); }
  const QList<QIcon>& Icons() const { return icons_; }

 private:
  QList<QIcon> icons_;
};

}  // namespace kelvane

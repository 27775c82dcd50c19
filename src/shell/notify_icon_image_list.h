#pragma once
// A list of icons that components refer to by pointer, and hear of its removal through destroyed().
#include <QIcon>
#include <QList>
#include <QObject>

namespace kelvane {

class TImageList : public QObject {
 public:
  explicit TImageList(QObject* owner = nullptr) : QObject(owner) {}

  void Add(const QIcon& icon) { icons_.append(icon); }
  int Count() const { return static_cast<int>(icons_.size()); }
  const QList<QIcon>& Icons() const { return icons_; }

 private:
  QList<QIcon> icons_;
};

}  // namespace kelvane

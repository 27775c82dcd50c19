#pragma once
// A line edit stops taking characters at its maximum length without a sign. This says so where
// the user types: a tool tip under the box names the limit when typing or a paste fills the box,
// and again for each key or paste that the full box cannot take.
#include <QObject>
#include <QString>

class QLineEdit;

namespace kelvane {

class LengthLimitHint final : public QObject {
  Q_OBJECT

 public:
  // Watches box, which owns it.
  explicit LengthLimitHint(QLineEdit* box);

  // "This box holds at most N characters."
  static QString Text(int maxLength);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Full() const;
  void Show() const;

  QLineEdit* box_;
};

}  // namespace kelvane

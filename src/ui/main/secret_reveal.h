#pragma once
// SecretReveal: masks a password or PIN box unless the setting ShowPasswords is on, and puts an eye
// button at the box's right end that shows the text while it is held down (mouse, or Space with the
// focus on it); let go, the box is masked again. With ShowPasswords on the box shows its text and
// the button is hidden.
#include <functional>

#include <QObject>

class QLineEdit;
class QToolButton;

namespace kelvane {

class SecretReveal final : public QObject {
 public:
  // box: the edit box (the reveal is its child); rightReserve: pixels at the box's right end that
  // another button uses already; shown: whether secrets show (the setting, read at each Apply).
  SecretReveal(QLineEdit* box, int rightReserve, std::function<bool()> shown);

  // Masks or shows the box as the setting says now (each showing of the dialog).
  void Apply();
  QToolButton* Button() const { return button_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();

  QLineEdit* box_;
  QToolButton* button_;
  int rightReserve_;
  std::function<bool()> shown_;
};

}  // namespace kelvane

#pragma once
// Spin arrows that step the whole number in an associated edit box within [Min, Max]. The edit keeps
// any text the user types; the arrows read it when clicked.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace kelvane {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  explicit UpDown(QWidget* parent = nullptr);

  void SetAssociate(QLineEdit* edit);
  void SetRange(int min, int max);
  void SetPosition(int position);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Set when stepping past Max is refused; shown as a tool tip at the arrows.
  void SetLimitMessage(const QString& text) { limitMessage_ = text; }

  // One step up (+1) or down (-1) from the edit's number, or from Position when the edit holds none.
  void Step(int direction);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<QLineEdit> associate_;
  QToolButton* up_;
  QToolButton* down_;
  QString limitMessage_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace kelvane

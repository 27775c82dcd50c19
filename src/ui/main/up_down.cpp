/*
 * Two stacked arrow buttons and the Up and Down keys all lead to Step, which takes its starting
 * number from the associated edit, or from position_ when that text is no whole number. Step hands
 * the result to SetPosition, which clamps it and writes it back to the edit.
 */
#include "ui/main/up_down.h"

#include <algorithm>

#include <QKeyEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace kelvane {

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  setFocusPolicy(Qt::TabFocus);
  // The arrows refuse the focus so that it stays with this widget, whose keyPressEvent handles the
  // keys. Auto-repeat makes a held arrow keep stepping.
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(16);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // Arrows only on screen; a screen reader says what each does.
  up_->setAccessibleName(QStringLiteral("Increase"));
  down_->setAccessibleName(QStringLiteral("Decrease"));
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// Replaces the edit's text with the current position; null detaches the edit.
void UpDown::SetAssociate(QLineEdit* edit) {
  associate_ = edit;
  if (associate_) associate_->setText(QString::number(position_));
}

// A max below min gives a range of one value: (5, 3) becomes 5 to 5. The edit's text is left
// alone.
void UpDown::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
}

void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (associate_) associate_->setText(QString::number(position_));
}

void UpDown::Step(int direction) {
  int current = position_;
  if (associate_) {
    bool ok = false;
    int typed = associate_->text().trimmed().toInt(&ok);
    if (ok) current = typed;
  }
  if (direction > 0 && current >= max_ && !limitMessage_.isEmpty())
    QToolTip::showText(mapToGlobal(QPoint(width(), 0)), limitMessage_, this);
  // Widened because the typed number may be the largest int, where adding 1 would overflow. With a
  // range of 0 to 100 and 500 typed, either arrow gives 100.
  const long long next = static_cast<long long>(current) + direction;
  SetPosition(static_cast<int>(std::clamp<long long>(next, min_, max_)));
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    Step(+1);
  } else if (event->key() == Qt::Key_Down) {
    Step(-1);
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace kelvane

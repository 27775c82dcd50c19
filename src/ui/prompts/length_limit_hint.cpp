#include "ui/prompts/length_limit_hint.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

namespace kelvane {

LengthLimitHint::LengthLimitHint(QLineEdit* box) : QObject(box), box_(box) {
  box->installEventFilter(this);
  // Typed or pasted text that reaches the limit; a paste longer than the room left is cut to it.
  connect(box, &QLineEdit::textEdited, this, [this] {
    if (Full()) Show();
  });
}

QString LengthLimitHint::Text(int maxLength) {
  return tr("This box holds at most %1 characters.").arg(maxLength);
}

bool LengthLimitHint::Full() const { return box_->text().size() >= box_->maxLength(); }

void LengthLimitHint::Show() const {
  QToolTip::showText(box_->mapToGlobal(QPoint(0, box_->height())), Text(box_->maxLength()), box_);
}

bool LengthLimitHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched != box_ || box_->isReadOnly() || box_->hasSelectedText() || !Full()) return false;
  // Input the full box drops; the box handles the event as ever.
  bool dropped = false;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    dropped = key->matches(QKeySequence::Paste) || (!key->text().isEmpty() && key->text().front().isPrint());
  } else if (event->type() == QEvent::InputMethod) {
    dropped = !static_cast<const QInputMethodEvent*>(event)->commitString().isEmpty();
  }
  if (dropped) Show();
  return false;
}

}  // namespace kelvane

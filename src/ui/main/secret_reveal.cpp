/*
 * Attaches an eye button to a line edit and switches the edit's echo mode with it. Pressing the
 * button shows the text directly; releasing it goes through Apply, which asks the shown callback
 * again and sets echo mode, button visibility and position together. An event filter on the box
 * keeps the button in place when the box is resized.
 */
#include "ui/main/secret_reveal.h"

#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace kelvane {
namespace {

constexpr int kButtonWidth = 18;
constexpr int kButtonHeight = 18;

// An eye: the theme's where it has one, else drawn.
QIcon EyeIcon(const QColor& ink) {
  QIcon themed = QIcon::fromTheme(QStringLiteral("view-reveal-symbolic"), QIcon::fromTheme(QStringLiteral("view-visible")));
  if (!themed.isNull()) return themed;
  QPixmap picture(28, 28);
  // A new pixmap's contents are undefined until it is filled.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 2.2));
  QPainterPath lids;
  // A quadratic curve reaches halfway to its control point, so the lids run from y 7.5 to 20.5 and
  // leave room around the pupil, which spans 9.5 to 18.5.
  lids.moveTo(2, 14);
  lids.quadTo(14, 1, 26, 14);
  lids.quadTo(14, 27, 2, 14);
  painter.drawPath(lids);
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(14, 14), 4.5, 4.5);
  return QIcon(picture);
}

}  // namespace

SecretReveal::SecretReveal(QLineEdit* box, int rightReserve, std::function<bool()> shown)
    : QObject(box), box_(box), button_(new QToolButton(box)), rightReserve_(rightReserve), shown_(std::move(shown)) {
  button_->setObjectName(box->objectName() + QStringLiteral("Reveal"));
  button_->setIcon(EyeIcon(box->palette().color(QPalette::Text)));
  button_->setToolTip(QStringLiteral("Hold to show"));
  button_->setAccessibleName(QStringLiteral("Show while held"));
  button_->setCursor(Qt::ArrowCursor);
  button_->setFocusPolicy(Qt::TabFocus);
  button_->setAutoRaise(true);
  button_->setFixedSize(kButtonWidth, kButtonHeight);
  const QMargins margins = box->textMargins();
  // Adds to the margins already set, so that text does not run under the eye; room for a button
  // counted in rightReserve is not added here.
  box->setTextMargins(margins.left(), margins.top(), margins.right() + kButtonWidth, margins.bottom());
  connect(button_, &QToolButton::pressed, box_, [this] { box_->setEchoMode(QLineEdit::Normal); });
  connect(button_, &QToolButton::released, box_, [this] { Apply(); });
  box->installEventFilter(this);
  Apply();
}

void SecretReveal::Apply() {
  const bool shown = shown_();
  box_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  button_->setVisible(!shown);
  Place();
}

void SecretReveal::Place() {
  const QRect area = box_->rect();
  // right() is the last pixel inside the box: in a box of 200 x 24 with no reserve, the button
  // goes to x = 199 - 0 - 18 - 1 = 180 and y = 3.
  button_->move(area.right() - rightReserve_ - kButtonWidth - 1, (area.height() - kButtonHeight) / 2);
}

bool SecretReveal::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; passing it on lets the box handle its own resize.
  if (watched == box_ && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

}  // namespace kelvane

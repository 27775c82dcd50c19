#include "platform/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace kelvane {
namespace {

QString CopiedName(ClipboardContent content) {
  switch (content) {
    case ClipboardContent::Password: return QStringLiteral("Password");
    case ClipboardContent::CardNumber: return QStringLiteral("Card number");
    case ClipboardContent::Pin: return QStringLiteral("PIN");
    case ClipboardContent::Text: break;
  }
  return {};
}

}  // namespace

SecretClipboard::SecretClipboard(QObject* parent) : QObject(parent), countdown_(new QTimer(this)) {
  countdown_->setInterval(1000);
  connect(countdown_, &QTimer::timeout, this, &SecretClipboard::Tick);
  // Another program's copy (or one of ours that is not a secret) takes the clipboard over.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &SecretClipboard::ClipboardChanged);
}

// The clipboard itself may be gone already (the application object is ending); program end clears
// the secret before that.
SecretClipboard::~SecretClipboard() = default;

void SecretClipboard::Copy(const QString& text, ClipboardContent content) {
  auto* data = new QMimeData;
  data->setText(text);
  const bool secret = content != ClipboardContent::Text;
  if (secret) data->setData(QString::fromLatin1(kManagerHintFormat), QByteArray(kManagerHintSecret));
  changing_ = true;
  // The clipboard only: the X11 selection is pasted by a middle click anywhere and has no manager hint.
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  changing_ = false;
  if (!secret) return Forget();
  copied_ = data;
  holdsSecret_ = true;
  copiedName_ = CopiedName(content);
  secondsLeft_ = clearSeconds_();
  if (secondsLeft_ > 0)
    countdown_->start();
  else
    countdown_->stop();
  emit StatusChanged(StatusText());
}

QString SecretClipboard::StatusText() const {
  if (secondsLeft_ <= 0) return copiedName_ + QStringLiteral(" copied");
  return QStringLiteral("%1 copied; the clipboard is cleared in %2 s").arg(copiedName_).arg(secondsLeft_);
}

void SecretClipboard::Tick() {
  if (--secondsLeft_ > 0) {
    emit StatusChanged(StatusText());
    return;
  }
  ClearSecret();
}

bool SecretClipboard::StillOurs() const {
  return holdsSecret_ && QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == copied_;
}

void SecretClipboard::ClearSecret() {
  if (!StillOurs()) return Forget();
  changing_ = true;
  QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
  changing_ = false;
  Forget();
}

void SecretClipboard::Forget() {
  countdown_->stop();
  const bool told = holdsSecret_;
  holdsSecret_ = false;
  copied_ = nullptr;
  copiedName_.clear();
  secondsLeft_ = 0;
  if (told) emit StatusChanged(QString());
}

// Told late, an X11 change of owner from before our copy still arrives after it: only a
// clipboard that holds other data than ours counts as taken over.
void SecretClipboard::ClipboardChanged() {
  if (!changing_ && !StillOurs()) Forget();
}

SecretClipboard& ProgramClipboard() {
  static QPointer<SecretClipboard> clipboard;
  if (!clipboard) clipboard = new SecretClipboard(QCoreApplication::instance());
  return *clipboard;
}

}  // namespace kelvane

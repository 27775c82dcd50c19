#include "platform/secret_clipboard.h"

#include <cstdint>
#include <span>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include "storage/secure_memory.h"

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

std::span<const std::uint8_t> Utf16Bytes(const QString& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar)};
}

}  // namespace

SecretClipboard::SecretClipboard(TimerSource& timers, QObject* parent)
    : QObject(parent), countdown_(timers.MakeTimer(TimerSource::Repeat::Every, [this] { Tick(); })) {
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
  copied_.emplace(Utf16Bytes(text));
  copiedName_ = CopiedName(content);
  secondsLeft_ = clearSeconds_();
  if (secondsLeft_ > 0)
    countdown_->Start(std::chrono::seconds(1));
  else
    countdown_->Stop();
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

bool SecretClipboard::StillHoldsSecret() const {
  if (!copied_) return false;
  // Another program's clipboard is read from it; an image or other data without text is not ours.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return false;
  QString text = data->text();
  const bool same = copied_->Matches(Utf16Bytes(text));
  // Our copy of what was read; the transfer buffers of the clipboard's X11 reading are Qt's.
  WipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  return same;
}

void SecretClipboard::ClearSecret() {
  if (StillHoldsSecret()) {
    changing_ = true;
    // Gives up the clipboard, ours or another program's that serves the same text.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    changing_ = false;
  }
  Forget();
}

void SecretClipboard::Forget() {
  countdown_->Stop();
  const bool told = copied_.has_value();
  copied_.reset();
  copiedName_.clear();
  secondsLeft_ = 0;
  if (told) emit StatusChanged(QString());
}

// A copy of other text ends the count-down. A clipboard manager that takes the clipboard over with
// the same text does not, nor does an X11 change of owner from before our copy that is told late.
void SecretClipboard::ClipboardChanged() {
  if (!changing_ && copied_ && !StillHoldsSecret()) Forget();
}

SecretClipboard& ProgramClipboard() {
  static QPointer<SecretClipboard> clipboard;
  if (!clipboard) clipboard = new SecretClipboard(QtTimers(), QCoreApplication::instance());
  return *clipboard;
}

}  // namespace kelvane

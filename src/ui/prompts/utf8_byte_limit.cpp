/*
 * Judges each edit of a line edit by its UTF-8 size. The line edit calls validate(), which asks
 * Fits() and on a refusal has ShowRefusal() put up the tip. The encoded copies made for counting
 * are wiped before the verdict is returned.
 */
#include "ui/prompts/utf8_byte_limit.h"

#include <QLineEdit>
#include <QLocale>
#include <QToolTip>

#include "storage/sealed_vault.h"
#include "storage/secure_memory.h"

namespace kelvane {

Utf8ByteLimit::Utf8ByteLimit(QLineEdit* box, std::size_t maxBytes, Counting counting)
    : QValidator(box), box_(box), maxBytes_(maxBytes), counting_(counting) {
  box->setValidator(this);
}

QString Utf8ByteLimit::Text(std::size_t maxBytes) {
  return tr("This box holds at most %1 bytes of UTF-8 text.")
      .arg(QLocale(QLocale::English).toString(qulonglong{maxBytes}));
}

// With AsTyped and a limit of 30, ten units pass here without being encoded; a surrogate pair, two
// units, takes only four bytes.
bool Utf8ByteLimit::Fits(const QString& text) const {
  // A UTF-16 unit is at most three bytes of UTF-8; NFC may lengthen a text, so it is counted.
  if (counting_ == Counting::AsTyped && static_cast<std::size_t>(text.size()) * 3 <= maxBytes_) return true;
  QByteArray utf8 = text.toUtf8();
  std::size_t bytes = static_cast<std::size_t>(utf8.size());
  if (counting_ == Counting::AfterNfc) {
    std::string normalized = NormalizedPassword(std::string_view(utf8.constData(), utf8.size()));
    bytes = normalized.size();
    WipeMemory(normalized.data(), normalized.size());
  }
  WipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return bytes <= maxBytes_;
}

QValidator::State Utf8ByteLimit::validate(QString& input, int&) const {
  if (Fits(input)) return Acceptable;
  ShowRefusal();
  // Invalid makes QLineEdit drop the edit; Intermediate would let the overlong text stand.
  return Invalid;
}

void Utf8ByteLimit::ShowRefusal() const {
  QToolTip::showText(box_->mapToGlobal(QPoint(0, box_->height())), Text(maxBytes_), box_);
}

}  // namespace kelvane

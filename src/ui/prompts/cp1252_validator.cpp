#include "ui/prompts/cp1252_validator.h"

#include <QLineEdit>
#include <QToolTip>

#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {

// The box is parent and tool tip anchor at once, so the validator does not outlive it. The caller
// still has to install it with setValidator.
Cp1252Validator::Cp1252Validator(QLineEdit* box) : QValidator(box), box_(box) {}

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
  if (CanEncode(input)) return Acceptable;
  QToolTip::showText(box_->mapToGlobal(QPoint(0, box_->height())), RefusedHint(), box_);
  // Invalid, not Intermediate, makes the line edit drop the keystroke or paste as a whole and keep
  // its previous text.
  return Invalid;
}

bool Cp1252Validator::CanEncode(QStringView text) {
  // A surrogate half is not a code point the code page knows, so pairs are refused as well.
  for (QChar c : text)
    if (!IsCp1252Encodable(c.unicode())) return false;
  // Empty text gets here as well and is acceptable.
  return true;
}

// Its texts are passwords too: the UTF-8 step is wiped, and the result moves out whole.
std::string Cp1252Validator::ToCp1252(const QString& text) {
  std::string utf8 = text.toStdString();
  std::optional<std::string> bytes = Utf8ToCp1252(utf8);
  WipeMemory(utf8.data(), utf8.size());
  if (!bytes) throw EConvertError("The text holds a character that Windows-1252 cannot encode.");
  return std::move(*bytes);
}

const QString& Cp1252Validator::RefusedHint() {
  static const QString hint =
      QStringLiteral("Only characters of the Western European (Windows-1252) character set can be used here.");
  return hint;
}

}  // namespace kelvane

#pragma once
// A validator for edit boxes whose text the vault keeps as Windows-1252 bytes: input with any
// other character is refused, and a tool tip at the box says why.
#include <string>

#include <QValidator>

class QLineEdit;

namespace kelvane {

class Cp1252Validator final : public QValidator {
  Q_OBJECT

 public:
  explicit Cp1252Validator(QLineEdit* box);

  State validate(QString& input, int& pos) const override;

  static bool CanEncode(QStringView text);
  // text as Windows-1252 bytes; EConvertError when it holds a character the code page lacks.
  static std::string ToCp1252(const QString& text);

  static const QString& RefusedHint();

 private:
  QLineEdit* box_;
};

}  // namespace kelvane

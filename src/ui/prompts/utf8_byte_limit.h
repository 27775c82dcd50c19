#pragma once
// A line edit's limit in UTF-8 bytes, as vault format 2 counts its texts: input that would make
// the box's text longer is refused, and a tool tip under the box names the limit, for each key or
// paste refused. QLineEdit::maxLength counts UTF-16 units, which says nothing about bytes.
#include <QString>
#include <QValidator>
#include <cstddef>

class QLineEdit;

namespace kelvane {

class Utf8ByteLimit final : public QValidator {
  Q_OBJECT

 public:
  enum class Counting { AsTyped, AfterNfc };
  // Becomes box's validator, owned by the box. AfterNfc counts the bytes of the text in
  // normalisation form C, as a format-2 master password is kept.
  Utf8ByteLimit(QLineEdit* box, std::size_t maxBytes, Counting counting = Counting::AsTyped);

  std::size_t MaxBytes() const { return maxBytes_; }
  bool Fits(const QString& text) const;
  State validate(QString& input, int& pos) const override;

  // "This box holds at most N bytes of UTF-8 text."
  static QString Text(std::size_t maxBytes);

 private:
  void ShowRefusal() const;

  QLineEdit* box_;
  std::size_t maxBytes_;
  Counting counting_;
};

}  // namespace kelvane

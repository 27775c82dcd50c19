#include "ui/main/field_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolTip>

#include "storage/dataset.h"
#include "storage/field.h"
#include "storage/field_def.h"
#include "storage/text_codec.h"
#include "ui/main/date_text.h"
#include "ui/main/focus_change.h"
#include "ui/prompts/length_limit_hint.h"
#include "ui/prompts/utf8_byte_limit.h"

namespace kelvane {

// ---- FieldLink

FieldLink::FieldLink(DataSetSource& source, std::string fieldName)
    : source_(&source), fieldName_(std::move(fieldName)) {
  source_->AddObserver(this);
}

FieldLink::~FieldLink() {
  if (source_) source_->RemoveObserver(this);
}

ClientDataSet* FieldLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

DataField* FieldLink::Field() const {
  ClientDataSet* table = DataSet();
  return table && table->Active() ? table->FindField(fieldName_) : nullptr;
}

void FieldLink::Typed() {
  modified_ = true;
  ClientDataSet* table = DataSet();
  if (!table || !table->Active() || table->State() != dsBrowse) return;
  // A notification raised by Edit would otherwise reach Reload, which refills the box from the
  // field and loses the character just typed.
  writing_ = true;
  try {
    table->Edit();
  } catch (...) {
    // Left set, the flag would make the box ignore every later change of the record.
    writing_ = false;
    throw;
  }
  writing_ = false;
}

void FieldLink::DataChanged(DataSetSource&, const DataChange& change) {
  // A change to another field leaves this box alone, so text typed here but not yet written
  // survives it.
  if (change.event == DataEvent::RecordChange && change.field && change.field->FieldName() != fieldName_) return;
  Reload();
}

void FieldLink::SourceDestroyed(DataSetSource&) {
  // Cleared before the reload, so that Field() gives null and the box empties; the destructor then
  // has nothing to unregister from.
  source_ = nullptr;
  Reload();
}

void FieldLink::Reload() {
  if (writing_) return;
  // Text not yet written is given up here: a following Update finds nothing to do.
  modified_ = false;
  if (OnReload) OnReload();
}

// ---- FieldEdit

FieldEdit::FieldEdit(DataSetSource& source, std::string fieldName, QWidget* parent)
    : QLineEdit(parent), link_(source, std::move(fieldName)) {
  new LengthLimitHint(this);
  link_.OnReload = [this] { ShowField(); };
  connect(this, &QLineEdit::textEdited, this, [this] { link_.Typed(); });
  ShowField();
}

bool FieldEdit::IsDateBox() const {
  DataField* field = link_.Field();
  return field && field->DataType() == FieldType::ftDate;
}

void FieldEdit::ShowField() {
  DataField* field = link_.Field();
  // Vault format 2 holds every text whole up to its limit in bytes; a width in characters would
  // cut a longer value as the box shows it, and the next edit would store it cut.
  const int width = 32767;
  QString text;
  if (field) {
    if (field->DataType() == FieldType::ftString && !validator())
      setValidator(new Utf8ByteLimit(this, kMaxLineTextBytes));
    if (field->DataType() == FieldType::ftDate) {
      if (!field->IsNull()) text = DateText(field->Value().AsInteger());
    } else {
      text = QString::fromStdString(std::string(field->AsString()));
    }
  }
  // Either change sets the text afresh, which puts the cursor at its end; a value wider than
  // the box then shows from its start.
  const bool widthChanged = maxLength() != width;
  if (widthChanged) setMaxLength(width);
  if (this->text() != text) {
    setText(text);
  } else if (!widthChanged) {
    return;
  }
  setCursorPosition(0);
}

void FieldEdit::UpdateRecord() {
  const bool date = IsDateBox();
  const QString typed = text();
  link_.Update([&](DataField& field) {
    if (date) {
      if (typed.trimmed().isEmpty()) {
        field.Clear();
      } else {
        field.SetAsInteger(ParseDateText(typed));
      }
    } else {
      field.SetAsString(typed.toStdString());
    }
  });
}

void FieldEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Selecting the whole text on the way in puts the cursor at its end, which would scroll a long
  // value to its end; the same selection from the end back to the start keeps its start in view.
  const qsizetype length = text().size();
  // A partial or empty selection is left as it is. For "abcd" the call is (4, -4): anchor at the
  // end, cursor at 0.
  if (length > 0 && selectedText().size() == length)
    setSelection(static_cast<int>(length), -static_cast<int>(length));
}

void FieldEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Menus, other windows and dialogs opened from here do not leave the box.
  if (LeavesForAnotherControl(*event)) emit Exited();
}

// ---- FieldMemo

FieldMemo::FieldMemo(DataSetSource& source, std::string fieldName, QWidget* parent)
    : QPlainTextEdit(parent), link_(source, std::move(fieldName)) {
  link_.OnReload = [this] { ShowField(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Unlike textEdited, textChanged also fires for setPlainText, hence the loading_ flag.
    if (!loading_) link_.Typed();
  });
  ShowField();
}

void FieldMemo::ShowField() {
  DataField* field = link_.Field();
  QString text = field ? QString::fromStdString(std::string(field->AsString())) : QString();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (toPlainText() == text) return;
  loading_ = true;
  setPlainText(text);
  loading_ = false;
}

void FieldMemo::UpdateRecord() {
  // Stored notes keep the CR LF line ends they have always had.
  QString typed = toPlainText();
  typed.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  link_.Update([&](DataField& field) { field.SetAsString(typed.toStdString()); });
}

}  // namespace kelvane

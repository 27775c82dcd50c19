#pragma once
// Edit boxes bound to one field of a table's current record (through its data source).
//
// A box shows the field's text and follows the record: another row, a cancelled edit or a value
// set from elsewhere shows at once. What the user types goes into the field when UpdateRecord
// runs (the owning dialog calls it when the box is left and before posting); typing into a table
// in browse state puts it into edit state first. Text boxes stop at the field's width, with a tip
// that names it, and take only characters that Windows-1252 can encode. A date field shows and takes the form of
// date_text.h, as the lists show it. A value wider than its box shows from its start.
#include <functional>
#include <string>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "storage/data_source.h"

namespace kelvane {

class ClientDataSet;
class DataField;

// What the two kinds of box share: the binding and the record-following rules.
class FieldLink : private DataObserver {
 public:
  FieldLink(DataSetSource& source, std::string fieldName);
  ~FieldLink();
  FieldLink(const FieldLink&) = delete;
  FieldLink& operator=(const FieldLink&) = delete;

  DataSetSource* DataSource() const { return source_; }
  const std::string& FieldName() const { return fieldName_; }
  ClientDataSet* DataSet() const;
  DataField* Field() const;  // null when the source has no open table with that field

  // The user changed the box: note it and make the table editable.
  void Typed();
  bool Modified() const { return modified_; }
  // Writes value into the field when the box was changed since it last showed the field.
  template <class Write>
  void Update(Write&& write) {
    if (!modified_) return;
    DataField* field = Field();
    if (!field) return;
    writing_ = true;
    try {
      write(*field);
    } catch (...) {
      writing_ = false;
      throw;
    }
    writing_ = false;
    modified_ = false;
  }

  // Runs when the box must show the field afresh.
  std::function<void()> OnReload;

 private:
  void DataChanged(DataSetSource& source, const DataChange& change) override;
  void SourceDestroyed(DataSetSource& source) override;
  void Reload();

  DataSetSource* source_;
  std::string fieldName_;
  bool modified_ = false;
  bool writing_ = false;
};

class FieldEdit : public QLineEdit {
  Q_OBJECT

 public:
  FieldEdit(DataSetSource& source, std::string fieldName, QWidget* parent = nullptr);

  FieldLink& DataLink() { return link_; }
  DataField* Field() const { return link_.Field(); }
  // Puts the typed text into the field. EConvertError for a text the field cannot take (a date
  // box whose text is not a date); the box keeps the text then.
  void UpdateRecord();

 signals:
  // The focus left the box for another control of the same window.
  void Exited();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  bool IsDateBox() const;

  FieldLink link_;
};

class FieldMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  FieldMemo(DataSetSource& source, std::string fieldName, QWidget* parent = nullptr);

  FieldLink& DataLink() { return link_; }
  void UpdateRecord();

 private:
  void ShowField();

  FieldLink link_;
  bool loading_ = false;
};

}  // namespace kelvane

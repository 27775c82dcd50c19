/*
 * Serves the records of a cursor to Qt views as a flat table and turns the cursor's change events
 * into model signals. Cell reads go from a view row through Position to a cursor position, then
 * through CellValue to the stored value or the edit buffer, and finally through the text
 * conversion and the hook. The views' row count is kept apart from the cursor's own, because the
 * cursor changes first. Each structural change therefore sets the pending change, announces it,
 * clears it, and only then finishes.
 */
#include "ui/main/list_model.h"

#include "storage/dataset.h"
#include "storage/field.h"
#include "storage/text_codec.h"
#include "ui/main/date_text.h"

namespace kelvane {
namespace {

const FieldValue& NullValue() {
  // Static, so the references handed out for unknown cells stay valid after the call.
  static const FieldValue null;
  return null;
}

}  // namespace

QString DisplayText(std::string_view tableText) { return QString::fromStdString(Cp1252ToUtf8(tableText)); }

DataSetListModel::DataSetListModel(DataSetSource& source, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), source_(&source), columns_(std::move(columns)) {
  source_->AddObserver(this);
  ResolveFields();
  if (ClientDataSet* ds = DataSet(); ds && ds->Active()) rows_ = ds->RecordCount();
}

DataSetListModel::~DataSetListModel() {
  if (source_) source_->RemoveObserver(this);
}

ClientDataSet* DataSetListModel::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void DataSetListModel::ResolveFields() {
  // Every column starts at -1, so with a closed table or a missing field its cells read as empty.
  fieldIndexes_.assign(columns_.size(), -1);
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (DataField* f = ds->FindField(columns_[i].FieldName)) fieldIndexes_[i] = f->Index();
  }
}

int DataSetListModel::CurrentRow() const {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return -1;
  // RecNo counts from 1, rows from 0.
  return ds->RecNo() - 1;
}

// With nothing pending, a row is its own position. After an insert at 2, old row 2 is found at 3;
// after a removal at 2, old row 3 is found at 2 and old row 2 gives -1.
int DataSetListModel::Position(int row) const {
  if (row < 0 || row >= rows_) return -1;
  const int p = pending_.row;
  switch (pending_.event) {
    case DataEvent::RowInserted: return row < p ? row : row + 1;
    case DataEvent::RowRemoved: return row < p ? row : row == p ? -1 : row - 1;
    case DataEvent::RowMoved: {
      if (row == p) return pending_.to;
      // For a move from 1 to 3, old row 2 has rest 1 and is now at 1, while old row 4 has rest 3
      // and stays at 4.
      const int rest = row < p ? row : row - 1;  // position without the moved row
      return rest < pending_.to ? rest : rest + 1;
    }
    default: return row;
  }
}

const FieldValue* DataSetListModel::CellValue(int row, int fieldIndex) const {
  ClientDataSet* ds = DataSet();
  const int pos = Position(row);
  // The position is also checked against the cursor's own count, since rows_ may still hold an
  // older one.
  if (!ds || !ds->Active() || fieldIndex < 0 || pos < 0 || pos >= ds->RecordCount()) return nullptr;
  if (ds->State() == dsEdit && pos == ds->RecNo() - 1) return &ds->Fields(fieldIndex).Value();
  return &ds->ValueAt(pos, fieldIndex);
}

const FieldValue& DataSetListModel::Value(int row, std::string_view fieldName) const {
  ClientDataSet* ds = DataSet();
  DataField* field = ds && ds->Active() ? ds->FindField(fieldName) : nullptr;
  const FieldValue* v = field ? CellValue(row, field->Index()) : nullptr;
  return v ? *v : NullValue();
}

const FieldValue& DataSetListModel::ColumnValue(int row, int column) const {
  if (column < 0 || column >= columnCount()) return NullValue();
  const FieldValue* v = CellValue(row, fieldIndexes_[static_cast<std::size_t>(column)]);
  return v ? *v : NullValue();
}

QString DataSetListModel::Text(int row, int column) const {
  if (column < 0 || column >= columnCount()) return {};
  const int f = fieldIndexes_[static_cast<std::size_t>(column)];
  const FieldValue* v = CellValue(row, f);
  if (!v || v->IsNull()) return {};
  // A non-null value implies an open table and a valid field index, so neither needs checking
  // again here.
  const FieldDef& def = DataSet()->FieldDefs()[f];
  // Dates read as the entry dialog's date box shows them.
  if (def.type == FieldType::ftDate && v->IsInteger()) return DateText(v->AsInteger());
  return DisplayText(DataField::ToText(def, *v));
}

QString DataSetListModel::ShownText(int row, int column) const {
  QString text = Text(row, column);
  // The hook also runs for null or unknown cells, with an empty text it may fill.
  if (shownTextHook_) shownTextHook_(row, column, text);
  return text;
}

int DataSetListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  return ShownText(index.row(), index.column());
}

QVariant DataSetListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return columns_[static_cast<std::size_t>(section)].Title;
}

void DataSetListModel::Reload() {
  beginResetModel();
  // Indexes are looked up again because a reopened table may have its fields in another order.
  ResolveFields();
  ClientDataSet* ds = DataSet();
  rows_ = ds && ds->Active() ? ds->RecordCount() : 0;
  endResetModel();
  // Sent after the reset, which makes views drop their current index, so that a listener can
  // select the row again.
  emit CurrentRowChanged(CurrentRow());
}

void DataSetListModel::RowUpdated(int row) {
  // CurrentRow may pass -1 here; without columns the last index would be invalid.
  if (row < 0 || row >= rows_ || columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DataSetListModel::DataChanged(DataSetSource&, const DataChange& change) {
  switch (change.event) {
    case DataEvent::DataSetChange: Reload(); break;
    case DataEvent::Scroll: emit CurrentRowChanged(CurrentRow()); break;
    case DataEvent::RecordChange:
    // Entering or leaving edit switches the row between buffer and stored value, so it is redrawn.
    case DataEvent::StateChange: RowUpdated(CurrentRow()); break;
    case DataEvent::RowInserted:
      pending_ = {change.event, change.row};
      beginInsertRows({}, change.row, change.row);
      // From here on rows map straight to the new order, and rows_ must be raised before
      // endInsertRows, when views ask for the new count.
      pending_ = {};
      ++rows_;
      endInsertRows();
      break;
    case DataEvent::RowRemoved:
      pending_ = {change.event, change.row};
      beginRemoveRows({}, change.row, change.row);
      pending_ = {};
      --rows_;
      endRemoveRows();
      break;
    case DataEvent::RowChanged: RowUpdated(change.row); break;
    case DataEvent::RowMoved:
      // change.to is the final position: a move from 1 to 3 is announced to Qt with destination 4,
      // one from 3 to 1 with destination 1.
      pending_ = {change.event, change.row, change.to};
      // Qt names the destination as a position in the order before the move.
      beginMoveRows({}, change.row, change.row, {}, change.to > change.row ? change.to + 1 : change.to);
      pending_ = {};
      endMoveRows();
      // A move alone does not tell views that the values changed, so the row is refreshed at its
      // new place.
      RowUpdated(change.to);
      break;
  }
}

void DataSetListModel::SourceDestroyed(DataSetSource&) {
  beginResetModel();
  // Cleared so that the destructor does not call RemoveObserver on a source that is gone.
  source_ = nullptr;
  rows_ = 0;
  fieldIndexes_.assign(columns_.size(), -1);
  endResetModel();
}

}  // namespace kelvane

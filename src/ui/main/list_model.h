#pragma once
// A Qt table model over a table cursor: row r is the record at position r of the cursor's visible
// order (filter and index applied), read in place; nothing is copied. It follows the cursor's data
// source, so a posted row updates, moves, appears or disappears alone, and the one refresh after
// EnableControls reloads once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>

#include "storage/data_source.h"
#include "storage/field_value.h"

namespace kelvane {

class ClientDataSet;

// The text the lists show for a text value of the tables: the one place where the tables' bytes
// become Qt text, for the lists and for their search.
QString DisplayText(std::string_view tableText);

class DataSetListModel final : public QAbstractTableModel, private DataObserver {
  Q_OBJECT

 public:
  struct Column {
    std::string FieldName;
    QString Title;
  };

  DataSetListModel(DataSetSource& source, std::vector<Column> columns, QObject* parent = nullptr);
  ~DataSetListModel() override;

  DataSetSource* DataSource() const { return source_; }
  // The cursor, or null when the source has none or is gone.
  ClientDataSet* DataSet() const;
  const Column& ColumnAt(int column) const { return columns_.at(static_cast<std::size_t>(column)); }

  // The value of a field at a visible position, null when the position or the field is unknown.
  // The current record reads its edit buffer while it is being edited.
  const FieldValue& Value(int row, std::string_view fieldName) const;
  const FieldValue& ColumnValue(int row, int column) const;
  // The field's display text (UTF-16) of a column at a visible position.
  QString Text(int row, int column) const;
  // (visible row, column, text): may replace what a cell shows. It applies to every reader of the
  // model (views, screen readers, keyboard search), so a masked cell is masked for all of them.
  using ShownTextHook = std::function<void(int, int, QString&)>;
  void SetShownTextHook(ShownTextHook hook) { shownTextHook_ = std::move(hook); }
  // What a cell shows: Text after the hook; the model's display and accessible text.
  QString ShownText(int row, int column) const;
  // The position of the cursor's current record, -1 when it shows none.
  int CurrentRow() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  // The cursor's current record changed position or another became current (-1: none).
  void CurrentRowChanged(int row);

 private:
  void DataChanged(DataSetSource& source, const DataChange& change) override;
  void SourceDestroyed(DataSetSource& source) override;
  void Reload();
  void ResolveFields();
  void RowUpdated(int row);
  const FieldValue* CellValue(int row, int fieldIndex) const;
  // The cursor position that a row the views know stands at now, -1 when it is gone.
  int Position(int row) const;

  // The cursor has already changed when it tells us; while a view hears "about to change" it
  // must still see the rows as they were, so positions are mapped back through the change.
  struct Pending {
    DataEvent event = DataEvent::DataSetChange;  // DataSetChange: nothing pending
    int row = -1;
    int to = -1;
  };

  DataSetSource* source_;
  std::vector<Column> columns_;
  ShownTextHook shownTextHook_;
  std::vector<int> fieldIndexes_;  // per column, -1 when the table lacks the field
  int rows_ = 0;                   // what the views were last told
  Pending pending_;
};

}  // namespace kelvane

#pragma once
// ListGrid: a read-only, whole-row list over a table cursor. It adds a picture at the start of
// every row, a hook that may replace the text of any cell, raised title cells that sort the table
// when clicked and show the sort direction, and a pressed look for the title under the mouse.
//
// The rows are read in place through DataSetListModel; the table's current record is the
// selected row, and selecting a row moves the current record.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QHeaderView>
#include <QTableView>

#include "storage/field_value.h"

class QPainter;

namespace kelvane {

class ClientDataSet;
class DataSetSource;
class DataSetListModel;
class ImageList;

struct ListGridColumn {
  std::string FieldName;
  QString Title;
  int Width = -1;  // pixels; -1 takes the default width for the field
};

enum class SortArrow { None, Up, Down };

// Draws text into a cell: fills rect with the painter's brush, then writes the text from 2 pixels
// in and 1 pixel down, shortened with "..." when it is too wide.
void DrawCellText(QPainter& painter, const QRect& rect, const QString& text);
// The text DrawCellText writes into a text area width pixels wide: the first L-4, L-5, ... 0
// characters followed by "...", whichever fits first, or "..."; a single character stays whole.
QString FitCellText(const QFontMetrics& metrics, const QString& text, int width);
// The triangle of a sorted column's title in rect (shrunk by 3 pixels on every side).
void DrawSortArrow(QPainter& painter, const QRect& rect, SortArrow direction);

class ListGrid : public QTableView {
  Q_OBJECT

 public:
  // (grid, visible row, column, text): may replace the text of a data cell, as drawn and as the
  // model gives it to every other reader (a screen reader must not hear a masked password).
  using GetColumnTextEvent = std::function<void(const ListGrid&, int, int, QString&)>;
  // (grid, visible row, picture index): may replace the picture of a row.
  using GetRowImageEvent = std::function<void(const ListGrid&, int, int&)>;
  // (grid, painter, full title rectangle, column): after a title cell is drawn.
  using DrawTitleCellEvent = std::function<void(ListGrid&, QPainter&, const QRect&, int)>;
  // (grid, key event): true when the key was used up.
  using KeyDownEvent = std::function<bool(ListGrid&, QKeyEvent&)>;

  explicit ListGrid(QWidget* parent = nullptr);
  ~ListGrid() override;

  // Binds the grid to a data source and its columns (the source outlives the grid).
  void SetDataSource(DataSetSource* source, std::vector<ListGridColumn> columns);
  DataSetSource* DataSource() const { return source_; }
  ClientDataSet* DataSet() const;
  DataSetListModel* ListModel() const { return model_.get(); }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const ListGridColumn& Column(int column) const { return columns_.at(static_cast<std::size_t>(column)); }

  // Pictures for the first column (not owned); none: no picture, the text still starts 18 in.
  const ImageList* Images() const { return imageList_; }
  void SetImageList(const ImageList* list);
  int ImageIndex = 0;
  GetColumnTextEvent OnGetColumnText;
  GetRowImageEvent OnGetImageIndex;
  DrawTitleCellEvent OnDrawTitleCell;
  KeyDownEvent OnKeyDown;

  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int height);

  // What a data cell shows, and the picture of a row (after the hooks).
  QString CellText(int row, int column) const;
  int RowImageIndex(int row) const;
  // A field's value in a visible row (null when unknown).
  const FieldValue& Value(int row, std::string_view fieldName) const;

  // The arrow a column's title shows: only on the column the table is sorted by.
  SortArrow TitleArrow(int column) const;
  // The text a column's title cell shows at the column's present width (its title, or the title
  // shortened with "..." when it does not fit).
  QString TitleShown(int column) const;
  int PressedTitleColumn() const { return pressedTitleColumn_; }

  int FirstVisibleColumn() const;
  void SetFirstVisibleColumn(int column);
  void ScrollColumnLeft();
  void ScrollColumnRight();

  // Sorts the table by the column's field: ascending the first time, then each click on the
  // sorted column flips the table's direction flag (sortDescending). Ends with TitleClicked. A double click
  // on the sorted column leaves its direction as it was.
  virtual void TitleClick(int column);

  virtual void DrawTitleCell(QPainter& painter, const QRect& rect, int column);
  virtual void DrawColumnCell(QPainter& painter, const QRect& rect, int row, int column, bool selected,
                              bool focused);

 signals:
  void TitleClicked(int column);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  friend class ListGridTitles;
  void FollowCurrentRecord(int row);
  void StartRowDrag();
  void TitlePressed(int column);
  void TitleReleased(int column);
  void TitleDoubleClicked(int column);
  void UpdateRowHeight();
  int DefaultWidthFor(const ListGridColumn& column) const;
  // The narrowest width that shows the column's title whole, also beside the sort arrow.
  int TitleWidth(const ListGridColumn& column) const;
  // Where a title cell's caption is drawn: inside the frame, left of the arrow of a sorted column.
  QRect TitleCaptionRect(const QRect& cell, int column) const;

  DataSetSource* source_ = nullptr;
  std::vector<ListGridColumn> columns_;
  std::unique_ptr<DataSetListModel> model_;
  const ImageList* imageList_ = nullptr;
  int defaultRowHeight_ = 24;
  // The width of a column that is not text and sets none of its own.
  static constexpr int kDefaultColumnWidth = 64;
  int pressedTitleColumn_ = -1;
  int flippedTitleColumn_ = -1;  // the column whose direction the last title click turned round
  bool following_ = false;  // the selection is being moved to the current record
  QPoint pressPos_;
  bool dragArmed_ = false;
};

// The title row of a ListGrid: drawn by the grid, pressed look, clicks and no double clicks.
class ListGridTitles final : public QHeaderView {
  Q_OBJECT

 public:
  explicit ListGridTitles(ListGrid& grid);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  ListGrid& grid_;
};

}  // namespace kelvane

#include "ui/main/list_grid.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "storage/dataset.h"
#include "storage/errors.h"
#include "ui/common/grey_image_list.h"
#include "platform/failure_report.h"
#include "ui/main/focus_change.h"
#include "ui/main/focus_mark.h"
#include "ui/main/list_model.h"

namespace kelvane {
namespace {

// The drag of a list row; the tree files the dragged table's current record.
const char* const kEntryMime = "application/x-kelvane-entry";

class CellPainter final : public QStyledItemDelegate {
 public:
  explicit CellPainter(ListGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = grid_.hasFocus() && index.row() == grid_.currentIndex().row();
    grid_.DrawColumnCell(*painter, option.rect, index.row(), index.column(), selected, focused);
    if (!focused) return;
    unsigned sides = kFocusTop | kFocusBottom;
    if (index.column() == 0) sides |= kFocusLeft;
    if (index.column() == index.model()->columnCount() - 1) sides |= kFocusRight;
    DrawFocusMark(*painter, option.rect, grid_.palette(), selected, sides);
  }

 private:
  ListGrid& grid_;
};

// The picture of a focused row: half its own colour, half the highlight colour.
QImage Highlighted(const QImage& image, const QColor& highlight) {
  // This format holds unmultiplied colours laid out as QRgb, which the pixel access below relies
  // on. A red of 200 against a highlight red of 0 becomes 100; the alpha is kept, so the outline
  // stays.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      line[x] = qRgba((qRed(p) + highlight.red()) / 2, (qGreen(p) + highlight.green()) / 2,
                      (qBlue(p) + highlight.blue()) / 2, qAlpha(p));
    }
  }
  return out;
}

constexpr int kTextMargin = 2;       // DrawCellText writes this far in from either side
constexpr int kTitleFrame = 1;       // the raised frame of a title cell
constexpr int kTitleArrowRoom = 20;  // what the sort arrow takes from a title's caption

// Where DrawCellText writes in a cell: in from either side, 1 pixel down.
QRect TextArea(const QRect& cell) { return cell.adjusted(kTextMargin, 1, -kTextMargin, 0); }

}  // namespace

// Shortens by whole characters until text and dots fit. "Passwords" has 9 characters, so n starts
// at 5 with "Passw...", then "Pass...", down to "..." alone. Texts of 2 or 3 characters that are
// too wide go straight to the dots, a single character is returned as it is, and the dots come
// back even when they are wider than the space.
QString FitCellText(const QFontMetrics& metrics, const QString& text, int width) {
  if (text.size() < 2 || metrics.horizontalAdvance(text) <= width) return text;
  QString dots = QStringLiteral("...");
  for (qsizetype n = text.size() - 4; n >= 0; --n) {
    QString shortened = text.left(n) + dots;
    if (metrics.horizontalAdvance(shortened) <= width) return shortened;
  }
  return dots;
}

// Uses the painter's brush for the background and its pen for the text, so callers set both first.
// The fill comes before the empty test because an empty cell must still be painted over.
void DrawCellText(QPainter& painter, const QRect& rect, const QString& text) {
  painter.fillRect(rect, painter.brush());
  const QRect area = TextArea(rect);
  if (text.isEmpty()) return;
  const QString shown = FitCellText(painter.fontMetrics(), text, area.width());
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, shown);
}

// Draws a triangle outline inside a 3-pixel margin, with light and dark edges for relief. In a box
// 14 wide starting at 0 the sides are at 3 and 11, half is 4 and the apex sits at 7.
void DrawSortArrow(QPainter& painter, const QRect& rect, SortArrow direction) {
  if (direction == SortArrow::None) return;
  // Right and bottom are the first pixels outside, as in the rest of the cell arithmetic.
  const int left = rect.left() + 3, top = rect.top() + 3;
  const int right = rect.left() + rect.width() - 3, bottom = rect.top() + rect.height() - 3;
  const int half = (right - left) / 2;
  const QPalette& palette = QApplication::palette();
  const QPen light(palette.color(QPalette::Light)), dark(palette.color(QPalette::Dark));
  painter.save();
  if (direction == SortArrow::Up) {
    const QPoint apex(left + half, top), bottomRight(right, bottom), bottomLeft(left, bottom);
    painter.setPen(light);
    painter.drawLine(apex, bottomRight);
    painter.drawLine(bottomRight, bottomLeft);
    painter.setPen(dark);
    painter.drawLine(bottomLeft, apex);
  } else {
    const QPoint apex(left + half, bottom), topRight(right, top), topLeft(left, top);
    painter.setPen(light);
    painter.drawLine(topRight, apex);
    painter.setPen(dark);
    painter.drawLine(apex, topLeft);
    painter.drawLine(topLeft, topRight);
  }
  painter.restore();
}

// ---- ListGrid

ListGrid::ListGrid(QWidget* parent) : QTableView(parent) {
  setHorizontalHeader(new ListGridTitles(*this));
  verticalHeader()->hide();
  // The style's minimum section size could otherwise keep rows taller than the height
  // UpdateRowHeight asks for.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(true);
  setFrameShape(QFrame::NoFrame);
  // Makes the horizontal scroll bar count columns instead of pixels; SetFirstVisibleColumn passes
  // it a column number.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // A view does not own its delegate; CellPainter makes itself a child of the grid and is deleted
  // with it.
  setItemDelegate(new CellPainter(*this));
  UpdateRowHeight();
}

// The model is a member and is destroyed before the QTableView base, so the view lets go of it
// first.
ListGrid::~ListGrid() { setModel(nullptr); }

ClientDataSet* ListGrid::DataSet() const { return model_ ? model_->DataSet() : nullptr; }

void ListGrid::SetDataSource(DataSetSource* source, std::vector<ListGridColumn> columns) {
  source_ = source;
  columns_ = std::move(columns);
  std::unique_ptr<DataSetListModel> old = std::move(model_);
  if (source_) {
    std::vector<DataSetListModel::Column> modelColumns;
    for (const ListGridColumn& c : columns_) modelColumns.push_back({c.FieldName, c.Title});
    model_ = std::make_unique<DataSetListModel>(*source_, std::move(modelColumns));
    connect(model_.get(), &DataSetListModel::CurrentRowChanged, this, &ListGrid::FollowCurrentRecord);
    model_->SetShownTextHook([this](int row, int column, QString& text) {
      if (OnGetColumnText) OnGetColumnText(*this, row, column, text);
    });
  }
  setModel(model_.get());
  old.reset();
  for (int i = 0; i < ColumnCount(); ++i) {
    const ListGridColumn& c = columns_[static_cast<std::size_t>(i)];
    // A designed width holds at the default font; a larger font widens it until the title fits.
    setColumnWidth(i, std::max(c.Width >= 0 ? c.Width : DefaultWidthFor(c), TitleWidth(c)));
  }
  if (model_) FollowCurrentRecord(model_->CurrentRow());
}

// A string field of size 20 in a font averaging 7 pixels a character gets 20 * 7 + 4 = 144. Other
// field types, an unknown field or a closed data set get the fixed default.
int ListGrid::DefaultWidthFor(const ListGridColumn& column) const {
  const ClientDataSet* ds = DataSet();
  const DataField* field = ds && ds->Active() ? ds->FindField(column.FieldName) : nullptr;
  if (!field || field->DataType() != FieldType::ftString) return kDefaultColumnWidth;
  return field->Size() * fontMetrics().averageCharWidth() + 4;
}

// A caption 50 pixels wide needs 50 + 2 * (1 + 2) + 20 = 76. The arrow's room is counted even for
// an unsorted column, so sorting it later does not cut the title short.
int ListGrid::TitleWidth(const ListGridColumn& column) const {
  return horizontalHeader()->fontMetrics().horizontalAdvance(column.Title) + 2 * (kTitleFrame + kTextMargin) +
         kTitleArrowRoom;
}

QRect ListGrid::TitleCaptionRect(const QRect& cell, int column) const {
  QRect caption = cell.adjusted(kTitleFrame, kTitleFrame, -kTitleFrame, -kTitleFrame);
  if (TitleArrow(column) != SortArrow::None) caption.setWidth(caption.width() - kTitleArrowRoom);
  return caption;
}

// Goes through the same rectangles as DrawTitleCell, so it gives the caption as shortened on
// screen; an unknown column gives an empty string.
QString ListGrid::TitleShown(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  const QRect caption =
      TitleCaptionRect(QRect(0, 0, columnWidth(column), horizontalHeader()->height()), column);
  return FitCellText(horizontalHeader()->fontMetrics(), Column(column).Title, TextArea(caption).width());
}

// Only the pointer is kept and it is read at each painting, so the list must outlive its use here.
void ListGrid::SetImageList(const ImageList* list) {
  imageList_ = list;
  viewport()->update();
}

void ListGrid::SetDefaultRowHeight(int height) {
  defaultRowHeight_ = height;
  UpdateRowHeight();
}

void ListGrid::UpdateRowHeight() {
  // The designed height, unless the font needs more.
  verticalHeader()->setDefaultSectionSize(std::max(defaultRowHeight_, fontMetrics().height() + 1));
}

const FieldValue& ListGrid::Value(int row, std::string_view fieldName) const {
  // Static, because the function returns a reference that must stay valid after the call.
  static const FieldValue null;
  return model_ ? model_->Value(row, fieldName) : null;
}

QString ListGrid::CellText(int row, int column) const {
  return model_ ? model_->ShownText(row, column) : QString();
}

int ListGrid::RowImageIndex(int row) const {
  int index = ImageIndex;
  if (OnGetImageIndex) OnGetImageIndex(*this, row, index);
  return index;
}

SortArrow ListGrid::TitleArrow(int column) const {
  const ClientDataSet* ds = DataSet();
  if (!ds || column < 0 || column >= ColumnCount() || Column(column).FieldName != ds->IndexName()) {
    return SortArrow::None;
  }
  return ds->sortDescending ? SortArrow::Up : SortArrow::Down;
}

// With no column at that position logicalIndexAt gives -1, which becomes 0.
int ListGrid::FirstVisibleColumn() const { return std::max(0, horizontalHeader()->logicalIndexAt(0)); }

void ListGrid::SetFirstVisibleColumn(int column) { horizontalScrollBar()->setValue(column); }

void ListGrid::ScrollColumnLeft() {
  const int first = FirstVisibleColumn();
  if (first > 0) SetFirstVisibleColumn(first - 1);
}

void ListGrid::ScrollColumnRight() {
  const int first = FirstVisibleColumn();
  if (first < ColumnCount() - 1) SetFirstVisibleColumn(first + 1);
}

void ListGrid::TitleClick(int column) {
  ClientDataSet* ds = DataSet();
  if (ds && column >= 0 && column < ColumnCount()) {
    const std::string& name = Column(column).FieldName;
    const int first = FirstVisibleColumn();
    // Leaving, the grid scrolls back to its first column after the one refresh of the new order.
    struct KeepFirstColumn {
      ListGrid& grid;
      int first;
      ~KeepFirstColumn() { grid.SetFirstVisibleColumn(first); }
    } keepFirstColumn{*this, first};
    const ControlsPause pause(*ds);
    ds->IndexDefs().Update();
    const int found = ds->IndexDefs().IndexOf(name);
    if (found < 0) {
      ds->AddIndex(name, name);
    } else if (ds->IndexDefs()[found].Name == ds->IndexName()) {
      ds->sortDescending = !ds->sortDescending;
      ds->DeleteIndex(name);
      ds->AddIndex(name, name, ds->sortDescending ? ixDescending : 0);
    }
    ds->SetIndexName(name);
  }
  emit TitleClicked(column);
}

void ListGrid::DrawTitleCell(QPainter& painter, const QRect& rect, int column) {
  const QPalette& pal = palette();
  painter.save();
  painter.fillRect(rect, pal.color(QPalette::Button));
  // Right and bottom are the first pixels outside the cell.
  const int left = rect.left(), top = rect.top();
  const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
  const bool pressed = column == pressedTitleColumn_;
  const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Dark);
  // Light above and left with dark below and right looks raised; swapping the two while pressed
  // makes the title look sunken.
  painter.setPen(pressed ? dark : light);
  painter.drawLine(left, top, right - 1, top);
  painter.drawLine(left, top, left, bottom - 1);
  painter.setPen(pressed ? light : dark);
  painter.drawLine(left, bottom - 1, right - 1, bottom - 1);
  painter.drawLine(right - 1, top, right - 1, bottom - 1);

  const QRect caption = TitleCaptionRect(rect, column);
  const SortArrow arrow = TitleArrow(column);
  if (arrow != SortArrow::None) {
    // In a title spanning 0 to 100 the arrow box runs from 81 to 95, while the caption stops at
    // 79, because TitleCaptionRect has given up kTitleArrowRoom.
    const int arrowRight = right - 1 - 4;
    const int arrowLeft = arrowRight - 14;
    const int arrowBottom = bottom - 1 - 2;
    DrawSortArrow(painter, QRect(arrowLeft, top + 1, arrowRight - arrowLeft, arrowBottom - top - 1), arrow);
  }
  painter.setBrush(pal.color(QPalette::Button));
  painter.setPen(pal.color(QPalette::ButtonText));
  if (column >= 0 && column < ColumnCount()) DrawCellText(painter, caption, Column(column).Title);
  painter.restore();
  // Called after the restore, so the handler draws over the finished title with the painter as it
  // was passed in.
  if (OnDrawTitleCell) OnDrawTitleCell(*this, painter, rect, column);
}

void ListGrid::DrawColumnCell(QPainter& painter, const QRect& rect, int row, int column, bool selected,
                                 bool focused) {
  const QPalette& pal = palette();
  // The selection shows also while another control has the focus.
  const QColor back = selected ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Base);
  const QColor fore = selected ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
  painter.save();
  const QString text = CellText(row, column);
  QRect textRect = rect;
  if (column == 0) {
    // The strip under the picture keeps the base colour even in a selected row; the highlight
    // starts where the text does.
    painter.fillRect(rect, pal.color(QPalette::Base));
    const ClientDataSet* ds = DataSet();
    if (imageList_ && ds && ds->Active() && !ds->IsEmpty()) {
      const int index = RowImageIndex(row);
      if (index >= 0 && index < imageList_->Count()) {
        // The drawing with the screen's pixels, painted at the list's 16 x 16.
        const QImage image = imageList_->ImageFor(index, painter.device()->devicePixelRatioF());
        painter.drawImage(rect.left() + 1, rect.top(),
                          focused ? Highlighted(image, pal.color(QPalette::Active, QPalette::Highlight)) : image);
      }
    }
    // 1 pixel before the picture, 16 for it and 1 after; setLeft leaves the right edge in place.
    textRect.setLeft(rect.left() + 18);
  }
  painter.setBrush(back);
  painter.setPen(fore);
  DrawCellText(painter, textRect, text);
  painter.restore();
}

// Moves the selection to the data set's record, keeping the current column, or column 0 when there
// is none. A row out of range clears the selection. While following_ is set, currentChanged does
// not write the move back to the data set.
void ListGrid::FollowCurrentRecord(int row) {
  following_ = true;
  if (row < 0 || !model_ || row >= model_->rowCount()) {
    selectionModel()->clear();
  } else {
    const int column = std::max(0, currentIndex().column());
    selectionModel()->setCurrentIndex(model_->index(row, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  following_ = false;
}

// Takes a move made in the grid to the data set. Rows count from 0 and RecNo from 1, so row 4 is
// record 5; a row that is already the current record is left alone.
void ListGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  ClientDataSet* ds = DataSet();
  if (following_ || !current.isValid() || !ds || !ds->Active() || current.row() == ds->RecNo() - 1) return;
  // Qt calls this from its event handling, which exceptions must not cross, so a failed move is
  // reported here.
  try {
    ds->SetRecNo(current.row() + 1);
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

void ListGrid::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->position().toPoint();
  dragArmed_ = event->button() == Qt::LeftButton;
  QTableView::mousePressEvent(event);
}

void ListGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (dragArmed_ && event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
      viewport()->mapTo(this, pos).y() > 18) {
    // Waits for the drag threshold; the row under the press stays the current one meanwhile.
    if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      // Disarmed before the drag starts, because its exec runs an event loop and returns only when
      // the drag is over.
      dragArmed_ = false;
      StartRowDrag();
    }
    return;
  }
  QTableView::mouseMoveEvent(event);
}

// The data is empty: the MIME type alone marks the drag as a row. Qt deletes the drag object
// afterwards, and the drag owns its data.
void ListGrid::StartRowDrag() {
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kEntryMime), QByteArray());
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void ListGrid::keyPressEvent(QKeyEvent* event) {
  // A handler that returns true has used the key, and the table's own navigation does not see it.
  if (OnKeyDown && OnKeyDown(*this, *event)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ListGrid::focusOutEvent(QFocusEvent* event) {
  // A new record left unchanged is dropped when the focus goes to another control. The entry
  // dialog that a New command opens on that record takes the window's activation, not the
  // focus: the record must outlive that.
  if (ClientDataSet* ds = DataSet();
      ds && ds->State() == dsInsert && !ds->Modified() && LeavesForAnotherControl(*event)) {
    ds->Cancel();
  }
  QTableView::focusOutEvent(event);
}

// Column -1 means that no title is held down. The repaint shows the title sunken.
void ListGrid::TitlePressed(int column) {
  pressedTitleColumn_ = column;
  horizontalHeader()->viewport()->update();
}

// A click counts only when the release is over the title that was pressed. Both marks are cleared
// first, so an early return leaves nothing behind for the next press or double click.
void ListGrid::TitleReleased(int column) {
  const int pressed = pressedTitleColumn_;
  pressedTitleColumn_ = -1;
  flippedTitleColumn_ = -1;
  if (pressed < 0) return;
  horizontalHeader()->viewport()->update();
  if (column != pressed) return;
  // Read before TitleClick, which makes this column the sorted one. Only a change of direction is
  // remembered for TitleDoubleClicked, not a first sort.
  const bool sorted = TitleArrow(column) != SortArrow::None;
  try {
    TitleClick(column);
    if (sorted) flippedTitleColumn_ = column;
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

// On a sorted column with Tag 0, the first click gives 1 and this call gives 0 again. On an
// unsorted column the first click sorts it, nothing is marked as flipped, and the double click
// leaves it sorted.
void ListGrid::TitleDoubleClicked(int column) {
  // The press that came with the double click clicks nothing when it is released.
  if (std::exchange(pressedTitleColumn_, -1) >= 0) horizontalHeader()->viewport()->update();
  // The first click of the pair turned the sorted column round; turning it back leaves the sort
  // as it was before the double click.
  if (column < 0 || std::exchange(flippedTitleColumn_, -1) != column) return;
  try {
    TitleClick(column);
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

// ---- ListGridTitles

ListGridTitles::ListGridTitles(ListGrid& grid) : QHeaderView(Qt::Horizontal, &grid), grid_(grid) {
  // Qt's own section clicks stay off; the mouse handlers below do the pressing and clicking
  // through the grid.
  setSectionsClickable(false);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ListGridTitles::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  grid_.DrawTitleCell(*painter, rect, logicalIndex);
}

void ListGridTitles::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  const int column = logicalIndexAt(x);
  int pressed = -1;
  if (column >= 0) {
    const int left = sectionViewportPosition(column);
    const int right = left + sectionSize(column);
    // Within 4 pixels of an edge the press resizes the column instead.
    if (x - left > 4 && right - x > 4) pressed = column;
  }
  grid_.TitlePressed(pressed);
  // Still called after a press on a title's edge, since the base class does the resizing.
  QHeaderView::mousePressEvent(event);
}

void ListGridTitles::mouseReleaseEvent(QMouseEvent* event) {
  QHeaderView::mouseReleaseEvent(event);
  const int column = logicalIndexAt(event->position().toPoint().x());
  if (event->button() == Qt::LeftButton) {
    grid_.TitleReleased(column);
  } else {
    // A release of another button lifts the pressed title without sorting.
    grid_.TitleReleased(-1);
  }
}

void ListGridTitles::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on a title neither sorts nor fits the column to its contents.
  if (event->button() == Qt::LeftButton) {
    grid_.TitleDoubleClicked(logicalIndexAt(event->position().toPoint().x()));
    event->accept();
    return;
  }
  QHeaderView::mouseDoubleClickEvent(event);
}

}  // namespace kelvane

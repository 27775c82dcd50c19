/*
 * Builds the frame of an entry dialog and carries one table row through its showing and closing.
 * Derived dialogs add boxes with AddBox and then fix the focus order with FinishPages. Each
 * showing runs FormShow, which puts the table into edit state; each closing ends in done, where
 * FormClose writes the boxes to the row and posts it. Cancelling works by dropping the edit first,
 * so that FormClose then finds nothing pending. The table's state is thus the only record of
 * whether there is something to save.
 */
#include "ui/main/entry_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/settings.h"
#include "storage/dataset.h"
#include "ui/common/context_help.h"
#include "ui/main/command_prompts.h"
#include "ui/main/field_edit.h"
#include "ui/main/secret_reveal.h"

namespace kelvane {

// Keeps references to source and settings, so both must outlive the dialog. The General page is
// still empty afterwards; the derived constructor fills it.
EntryDialog::EntryDialog(DataSetSource& source, const Settings& settings, const QString& caption, int helpContext,
                         QWidget* parent)
    : QDialog(parent), source_(source), settings_(settings) {
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  SetHelpContext(this, helpContext);
  InstallContextHelp(this, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 8, 8, 5);
  layout->setSpacing(5);
  // Ties the dialog's size to its contents, so it grows with boxes added later and cannot be
  // resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  entryPages = new QTabWidget(this);
  entryPages->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(entryPages);

  generalPage = new QWidget();
  generalPage->setObjectName(QStringLiteral("tbshtGeneral"));
  generalGrid_ = new QGridLayout(generalPage);
  generalGrid_->setContentsMargins(8, 6, 8, 8);
  generalGrid_->setHorizontalSpacing(8);
  generalGrid_->setVerticalSpacing(4);
  entryPages->addTab(generalPage, QStringLiteral("General"));
  BuildNotesPage(source);
  layout->addLayout(BuildButtons());

  // Both slots are virtual, so the clicks reach the overrides below: accept calls done, which
  // posts, and reject drops the row first.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void EntryDialog::BuildNotesPage(DataSetSource& source) {
  notesPage = new QWidget();
  notesPage->setObjectName(QStringLiteral("tbshtNotes"));
  auto* notesLayout = new QVBoxLayout(notesPage);
  notesLayout->setContentsMargins(0, 0, 0, 0);
  notesPanel = new QWidget(notesPage);
  notesPanel->setObjectName(QStringLiteral("pnlNotes"));
  notesLayout->addWidget(notesPanel);
  auto* panelLayout = new QVBoxLayout(notesPanel);
  panelLayout->setContentsMargins(4, 4, 4, 4);
  notesMemo = new FieldMemo(source, "Notes", notesPanel);
  notesMemo->setObjectName(QStringLiteral("dbmmNotes"));
  notesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  panelLayout->addWidget(notesMemo);
  entryPages->addTab(notesPage, QStringLiteral("Notes"));
}

// The layout is returned without a parent; the caller's addLayout takes ownership of it.
QHBoxLayout* EntryDialog::BuildButtons() {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  okButton = new QPushButton(QStringLiteral("OK"), this);
  okButton->setObjectName(QStringLiteral("btnOK"));
  okButton->setDefault(true);
  okButton->setMinimumSize(71, 23);
  cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton->setObjectName(QStringLiteral("btnCancel"));
  // A push button in a dialog is auto-default unless told otherwise and would become the default
  // on getting the focus. Without this, Enter could cancel instead of pressing OK.
  cancelButton->setAutoDefault(false);
  cancelButton->setMinimumSize(71, 23);
  buttons->addWidget(okButton);
  buttons->addSpacing(7);
  buttons->addWidget(cancelButton);
  return buttons;
}

ClientDataSet* EntryDialog::DataSet() const { return source_.DataSet(); }

FieldEdit* EntryDialog::AddBox(int row, int column, int columnSpan, const char* name, const char* field,
                                  const QString& caption, int width) {
  auto* cell = new QWidget(generalPage);
  auto* cellLayout = new QVBoxLayout(cell);
  cellLayout->setContentsMargins(0, 0, 0, 0);
  cellLayout->setSpacing(2);
  auto* label = new QLabel(caption, cell);
  auto* box = new FieldEdit(source_, field, cell);
  box->setObjectName(QString::fromLatin1(name));
  box->setMinimumWidth(width);
  label->setBuddy(box);
  cellLayout->addWidget(label);
  cellLayout->addWidget(box);
  generalGrid_->addWidget(cell, row, column, 1, columnSpan);

  box->installEventFilter(this);
  // Queued, so BoxExited runs after the focus change is complete: only then does the application's
  // focus widget tell whether the user went to Cancel, and only then can the focus be put back.
  connect(box, &FieldEdit::Exited, this, [this, box] { BoxExited(box); }, Qt::QueuedConnection);
  boxes_.push_back(box);
  return box;
}

// Call it after the last AddBox, as it links the boxes in the order they were added. The stretch
// goes to the first unused row: with boxes in rows 0 to 3, rowCount is 4 and row 4 takes the spare
// height, keeping the boxes at the top.
void EntryDialog::FinishPages() {
  generalGrid_->setRowStretch(generalGrid_->rowCount(), 1);
  setTabOrder(okButton, cancelButton);
  setTabOrder(cancelButton, entryPages);
  QWidget* previous = entryPages;
  for (FieldEdit* box : boxes_) {
    setTabOrder(previous, box);
    previous = box;
  }
  setTabOrder(previous, notesMemo);
}

// Reads the neighbour before changing the chain: A, B becomes A, control, B. A later FinishPages
// would link the boxes directly to each other again, so the order of the two calls matters.
void EntryDialog::InsertInFocusOrder(QWidget* after, QWidget* control) {
  QWidget* next = after->nextInFocusChain();
  setTabOrder(after, control);
  setTabOrder(control, next);
}

SecretReveal* EntryDialog::MaskSecret(FieldEdit* box, int rightReserve) {
  // The setting is read through the callback, not copied, so a change made between two showings
  // takes effect when FormShow applies it.
  auto* reveal = new SecretReveal(box, rightReserve, [this] { return settings_.ShowPasswords; });
  secrets_.push_back(reveal);
  InsertInFocusOrder(box, reveal->Button());
  return reveal;
}

// Without an open table the dialog still shows but no edit starts, and FormClose will have nothing
// to post.
void EntryDialog::FormShow() {
  for (SecretReveal* secret : secrets_) secret->Apply();
  entryPages->setCurrentWidget(generalPage);
  if (ClientDataSet* table = DataSet(); table && table->Active()) table->Edit();
  if (!boxes_.empty()) boxes_.front()->setFocus(Qt::TabFocusReason);
}

void EntryDialog::CancelButtonClick() {
  ClientDataSet* table = DataSet();
  if (table && (table->State() == dsEdit || table->State() == dsInsert)) table->Cancel();
}

// Stops at the first box whose text is refused and rethrows, leaving the later boxes unwritten.
// The General page is brought forward first, since the box may be hidden behind Notes.
void EntryDialog::UpdateRecord() {
  for (FieldEdit* box : boxes_) {
    try {
      box->UpdateRecord();
    } catch (...) {
      entryPages->setCurrentWidget(generalPage);
      box->setFocus(Qt::OtherFocusReason);
      box->selectAll();
      throw;
    }
  }
  notesMemo->UpdateRecord();
}

void EntryDialog::FormClose() {
  ClientDataSet* table = DataSet();
  if (!table || (table->State() != dsEdit && table->State() != dsInsert)) return;
  // The box with the focus may not have written its text yet, for instance when Enter pressed OK
  // without moving the focus, so all boxes are written before the post.
  UpdateRecord();
  table->Post();
}

// Checks a box as soon as it is left, so a bad text is reported there and not only on closing. The
// failure is handled here because a queued call has no caller to catch it.
void EntryDialog::BoxExited(FieldEdit* box) {
  // Leaving for Cancel, or after the dialog went, must not hold the user up.
  if (!isVisible() || QApplication::focusWidget() == cancelButton) return;
  try {
    box->UpdateRecord();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
    entryPages->setCurrentWidget(generalPage);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
  }
}

bool EntryDialog::BoxKeyDown(FieldEdit* box, QKeyEvent* event) {
  // Arrow keys on the numeric keypad carry KeypadModifier, which is let through; with Shift, Ctrl
  // or Alt the key is left to the box.
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  int step = 0;
  if (event->key() == Qt::Key_Up) step = -1;
  if (event->key() == Qt::Key_Down) step = 1;
  if (step == 0) return false;
  const auto it = std::find(boxes_.begin(), boxes_.end(), box);
  if (it == boxes_.end()) return false;
  const int count = static_cast<int>(boxes_.size());
  // Adding count keeps the remainder from going negative: with 5 boxes, Up on box 0 gives (0 - 1 +
  // 5) % 5 = 4, and Down on box 4 gives (4 + 1 + 5) % 5 = 0.
  const int next = (static_cast<int>(it - boxes_.begin()) + step + count) % count;
  boxes_[static_cast<std::size_t>(next)]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

void EntryDialog::reject() {
  if (!titleBarClose_) CancelButtonClick();
  done(QDialog::Rejected);
}

// Every way of closing passes through here. When the row cannot be posted the base done is not
// called, so the dialog stays open with the edit still pending.
void EntryDialog::done(int result) {
  try {
    FormClose();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
    return;
  }
  QDialog::done(result);
}

void EntryDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunCommand(this, [this] { FormShow(); });
}

void EntryDialog::closeEvent(QCloseEvent* event) {
  // QDialog::closeEvent calls reject, which reads this flag to tell the close button from Cancel
  // and Esc, and so keeps the row. It is cleared afterwards, also when a failed post left the
  // dialog open, so that a later Cancel drops the row again.
  titleBarClose_ = true;
  QDialog::closeEvent(event);
  titleBarClose_ = false;
}

bool EntryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (auto* box = qobject_cast<FieldEdit*>(watched); box && BoxKeyDown(box, static_cast<QKeyEvent*>(event)))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kelvane

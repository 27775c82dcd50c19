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
  layout->setSizeConstraint(QLayout::SetFixedSize);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1);

  tbshtGeneral = new QWidget();
  tbshtGeneral->setObjectName(QStringLiteral("tbshtGeneral"));
  generalGrid_ = new QGridLayout(tbshtGeneral);
  generalGrid_->setContentsMargins(8, 6, 8, 8);
  generalGrid_->setHorizontalSpacing(8);
  generalGrid_->setVerticalSpacing(4);
  PageControl1->addTab(tbshtGeneral, QStringLiteral("General"));
  BuildNotesPage(source);
  layout->addLayout(BuildButtons());

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void EntryDialog::BuildNotesPage(DataSetSource& source) {
  tbshtNotes = new QWidget();
  tbshtNotes->setObjectName(QStringLiteral("tbshtNotes"));
  auto* notesLayout = new QVBoxLayout(tbshtNotes);
  notesLayout->setContentsMargins(0, 0, 0, 0);
  pnlNotes = new QWidget(tbshtNotes);
  pnlNotes->setObjectName(QStringLiteral("pnlNotes"));
  notesLayout->addWidget(pnlNotes);
  auto* panelLayout = new QVBoxLayout(pnlNotes);
  panelLayout->setContentsMargins(4, 4, 4, 4);
  dbmmNotes = new FieldMemo(source, "Notes", pnlNotes);
  dbmmNotes->setObjectName(QStringLiteral("dbmmNotes"));
  dbmmNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  panelLayout->addWidget(dbmmNotes);
  PageControl1->addTab(tbshtNotes, QStringLiteral("Notes"));
}

QHBoxLayout* EntryDialog::BuildButtons() {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnOK->setMinimumSize(71, 23);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  btnCancel->setMinimumSize(71, 23);
  buttons->addWidget(btnOK);
  buttons->addSpacing(7);
  buttons->addWidget(btnCancel);
  return buttons;
}

ClientDataSet* EntryDialog::DataSet() const { return source_.DataSet(); }

FieldEdit* EntryDialog::AddBox(int row, int column, int columnSpan, const char* name, const char* field,
                                  const QString& caption, int width) {
  auto* cell = new QWidget(tbshtGeneral);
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
  connect(box, &FieldEdit::Exited, this, [this, box] { BoxExited(box); }, Qt::QueuedConnection);
  boxes_.push_back(box);
  return box;
}

void EntryDialog::FinishPages() {
  generalGrid_->setRowStretch(generalGrid_->rowCount(), 1);
  setTabOrder(btnOK, btnCancel);
  setTabOrder(btnCancel, PageControl1);
  QWidget* previous = PageControl1;
  for (FieldEdit* box : boxes_) {
    setTabOrder(previous, box);
    previous = box;
  }
  setTabOrder(previous, dbmmNotes);
}

void EntryDialog::InsertInFocusOrder(QWidget* after, QWidget* control) {
  QWidget* next = after->nextInFocusChain();
  setTabOrder(after, control);
  setTabOrder(control, next);
}

SecretReveal* EntryDialog::MaskSecret(FieldEdit* box, int rightReserve) {
  auto* reveal = new SecretReveal(box, rightReserve, [this] { return settings_.ShowPasswords; });
  secrets_.push_back(reveal);
  InsertInFocusOrder(box, reveal->Button());
  return reveal;
}

void EntryDialog::FormShow() {
  for (SecretReveal* secret : secrets_) secret->Apply();
  PageControl1->setCurrentWidget(tbshtGeneral);
  if (ClientDataSet* table = DataSet(); table && table->Active()) table->Edit();
  if (!boxes_.empty()) boxes_.front()->setFocus(Qt::TabFocusReason);
}

void EntryDialog::btnCancelClick() {
  ClientDataSet* table = DataSet();
  if (table && (table->State() == dsEdit || table->State() == dsInsert)) table->Cancel();
}

void EntryDialog::UpdateRecord() {
  for (FieldEdit* box : boxes_) {
    try {
      box->UpdateRecord();
    } catch (...) {
      PageControl1->setCurrentWidget(tbshtGeneral);
      box->setFocus(Qt::OtherFocusReason);
      box->selectAll();
      throw;
    }
  }
  dbmmNotes->UpdateRecord();
}

void EntryDialog::FormClose() {
  ClientDataSet* table = DataSet();
  if (!table || (table->State() != dsEdit && table->State() != dsInsert)) return;
  UpdateRecord();
  table->Post();
}

void EntryDialog::BoxExited(FieldEdit* box) {
  // Leaving for Cancel, or after the dialog went, must not hold the user up.
  if (!isVisible() || QApplication::focusWidget() == btnCancel) return;
  try {
    box->UpdateRecord();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
    PageControl1->setCurrentWidget(tbshtGeneral);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
  }
}

bool EntryDialog::dbdtDescKeyDown(FieldEdit* box, QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  int step = 0;
  if (event->key() == Qt::Key_Up) step = -1;
  if (event->key() == Qt::Key_Down) step = 1;
  if (step == 0) return false;
  const auto it = std::find(boxes_.begin(), boxes_.end(), box);
  if (it == boxes_.end()) return false;
  const int count = static_cast<int>(boxes_.size());
  const int next = (static_cast<int>(it - boxes_.begin()) + step + count) % count;
  boxes_[static_cast<std::size_t>(next)]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

void EntryDialog::reject() {
  if (!titleBarClose_) btnCancelClick();
  done(QDialog::Rejected);
}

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
  titleBarClose_ = true;
  QDialog::closeEvent(event);
  titleBarClose_ = false;
}

bool EntryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (auto* box = qobject_cast<FieldEdit*>(watched); box && dbdtDescKeyDown(box, static_cast<QKeyEvent*>(event)))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kelvane

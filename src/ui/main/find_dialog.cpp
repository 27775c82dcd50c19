#include "ui/main/find_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(QStringLiteral("Find"));
  setModal(false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
  edtFindText = new QLineEdit(this);
  edtFindText->setObjectName(QStringLiteral("edtFindText"));
  edtFindText->setMinimumWidth(200);
  label->setBuddy(edtFindText);
  chkMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
  chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
  chkMatchCase->setChecked(true);

  btnFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
  btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
  btnFindNext->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(btnFindNext);
  buttons->addWidget(btnCancel);
  buttons->addStretch(1);

  layout->addWidget(label, 0, 0);
  layout->addWidget(edtFindText, 0, 1);
  layout->addWidget(chkMatchCase, 1, 0, 1, 2);
  layout->setRowStretch(2, 1);
  layout->addLayout(buttons, 0, 2, 3, 1);

  connect(btnFindNext, &QPushButton::clicked, this, &FindDialog::FindNext);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString FindDialog::FindText() const { return edtFindText->text(); }

bool FindDialog::MatchCase() const { return chkMatchCase->isChecked(); }

void FindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts in "Find what", ready to type over the last text, wherever the focus was
  // when the dialog went.
  edtFindText->setFocus(Qt::OtherFocusReason);
  edtFindText->selectAll();
}

void FindDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) emit Closed();
}

}  // namespace kelvane

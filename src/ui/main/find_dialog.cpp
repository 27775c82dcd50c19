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
  findTextEdit = new QLineEdit(this);
  findTextEdit->setObjectName(QStringLiteral("edtFindText"));
  findTextEdit->setMinimumWidth(200);
  label->setBuddy(findTextEdit);
  matchCaseCheckBox = new QCheckBox(QStringLiteral("Match &case"), this);
  matchCaseCheckBox->setObjectName(QStringLiteral("chkMatchCase"));
  matchCaseCheckBox->setChecked(true);

  findNextButton = new QPushButton(QStringLiteral("&Find Next"), this);
  findNextButton->setObjectName(QStringLiteral("btnFindNext"));
  findNextButton->setDefault(true);
  cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton->setObjectName(QStringLiteral("btnCancel"));
  cancelButton->setAutoDefault(false);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(findNextButton);
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);

  layout->addWidget(label, 0, 0);
  layout->addWidget(findTextEdit, 0, 1);
  layout->addWidget(matchCaseCheckBox, 1, 0, 1, 2);
  layout->setRowStretch(2, 1);
  layout->addLayout(buttons, 0, 2, 3, 1);

  connect(findNextButton, &QPushButton::clicked, this, &FindDialog::FindNext);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QString FindDialog::FindText() const { return findTextEdit->text(); }

bool FindDialog::MatchCase() const { return matchCaseCheckBox->isChecked(); }

void FindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts in "Find what", ready to type over the last text, wherever the focus was
  // when the dialog went.
  findTextEdit->setFocus(Qt::OtherFocusReason);
  findTextEdit->selectAll();
}

void FindDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // A spontaneous hide comes from the window system, such as minimising the window, and does not
  // count as closing.
  if (!event->spontaneous()) emit Closed();
}

}  // namespace kelvane

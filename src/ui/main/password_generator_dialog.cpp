#include "ui/main/password_generator_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "health/password_health.h"
#include "health/password_strength.h"
#include "platform/failure_report.h"
#include "platform/secret_clipboard.h"
#include "platform/settings_store.h"
#include "platform/user_prompts.h"
#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "ui/common/help_viewer.h"
#include "ui/main/up_down.h"

namespace kelvane {
namespace {

const QString kLengthValue = QStringLiteral("gen-length");
const QString kTemplateValue = QStringLiteral("gen-template");

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

PasswordGeneratorDialog::PasswordGeneratorDialog(QWidget* parent, int maxLength, QString settingsPath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      maxLength_(maxLength),
      settingsPath_(settingsPath.isEmpty() ? SettingsStore::DefaultPath() : std::move(settingsPath)) {
  setObjectName(QStringLiteral("frmGenPwd"));
  setWindowTitle(tr("Generate Password"));
  BuildControls();
  LoadSettings();
  edtMaskChange();
  CheckBoxClick();
  edtPasswordChange();
}

void PasswordGeneratorDialog::BuildControls() {
  // Created in tab order, so the focus chain follows it.
  btnCancel = Named(new QPushButton(tr("&Cancel"), this), "btnCancel");
  edtPassword = Named(new QLineEdit(this), "edtPassword");
  lblStrength = Named(new QLabel(this), "lblStrength");
  edtLength = Named(new QLineEdit(this), "edtLength");
  UpDown1 = Named(new UpDown(this), "UpDown1");
  btnGenerate = Named(new QPushButton(tr("&Generate"), this), "btnGenerate");
  btnCopyToClipboard = Named(new QPushButton(tr("Copy to Clipboard"), this), "btnCopyToClipboard");
  grpInclude = Named(new QGroupBox(tr("&Include:"), this), "grpInclude");
  chkUpper = Named(new QCheckBox(tr("Uppercase"), grpInclude), "chkUpper");
  chkLower = Named(new QCheckBox(tr("Lowercase"), grpInclude), "chkLower");
  chkNumber = Named(new QCheckBox(tr("Numbers"), grpInclude), "chkNumber");
  chkSymbol = Named(new QCheckBox(tr("Symbols"), grpInclude), "chkSymbol");
  edtMask = Named(new QLineEdit(this), "edtMask");
  btnOk = Named(new QPushButton(tr("&OK"), this), "btnOk");
  btnHelp = Named(new QPushButton(tr("&Help"), this), "btnHelp");

  ConfigureControls();
  LayOutControls();
  ConnectControls();
  btnGenerate->setFocus();
}

void PasswordGeneratorDialog::ConfigureControls() {
  edtPassword->setMaxLength(maxLength_);
  const QString limit = tr("A password holds at most %1 characters.").arg(maxLength_);
  edtPassword->setToolTip(limit);
  edtLength->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  UpDown1->setFixedHeight(edtLength->sizeHint().height());
  UpDown1->SetRange(1, maxLength_);
  // Until the user stores a length of their own (LoadSettings), the dialog offers a strong password.
  const GeneratorRequest strong = StrongDefaultRequest();
  UpDown1->SetPosition(StrongDefaultLength);
  UpDown1->SetAssociate(edtLength);
  UpDown1->SetLimitMessage(limit);
  UpDown1->setToolTip(tr("Length from 1 to %1").arg(maxLength_));
  edtLength->setText(QString::fromStdString(strong.lengthText));
  chkUpper->setChecked(strong.upper);
  chkLower->setChecked(strong.lower);
  chkNumber->setChecked(strong.numbers);
  chkSymbol->setChecked(strong.symbols);
  edtMask->setToolTip(tr("A = Uppercase letter, a = Lowercase letter, 9 = Number"));
  edtMask->installEventFilter(this);
  btnOk->setDefault(true);
  for (QPushButton* b : {btnCancel, btnGenerate, btnCopyToClipboard, btnHelp}) b->setAutoDefault(false);
}

void PasswordGeneratorDialog::LayOutControls() {
  auto* heading = new QLabel(tr("Select Options and Press the Generate Button"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(FieldGrid());
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The fields and their labels, in a grid under the heading.
QGridLayout* PasswordGeneratorDialog::FieldGrid() {
  auto* lblPassword = new QLabel(tr("&New Password"), this);
  lblPassword->setBuddy(edtPassword);
  auto* lblLength = new QLabel(tr("&Length:"), this);
  lblLength->setBuddy(edtLength);
  auto* lblMask = new QLabel(tr("&Template"), this);
  lblMask->setBuddy(edtMask);
  auto* lblMaskHelp = new QLabel(tr("A = Upper, a = Lower, 9 = Number"), this);

  auto* lengthRow = new QHBoxLayout;
  lengthRow->setSpacing(0);
  lengthRow->addWidget(edtLength, 0, Qt::AlignTop);
  lengthRow->addWidget(UpDown1, 0, Qt::AlignTop);
  lengthRow->addStretch();

  auto* include = new QVBoxLayout(grpInclude);
  include->addWidget(chkUpper);
  include->addWidget(chkLower);
  include->addWidget(chkNumber);
  include->addWidget(chkSymbol);

  auto* maskBox = new QVBoxLayout;
  maskBox->addWidget(lblMask);
  maskBox->addWidget(edtMask);
  maskBox->addWidget(lblMaskHelp);
  maskBox->addStretch();

  auto* grid = new QGridLayout;
  grid->addWidget(lblPassword, 0, 0, 1, 2);
  grid->addWidget(edtPassword, 1, 0, 1, 2);
  grid->addWidget(lblStrength, 2, 0, 1, 2);
  grid->addWidget(lblLength, 3, 0);
  grid->addLayout(lengthRow, 4, 0);
  auto* actions = new QVBoxLayout;
  actions->addWidget(btnGenerate);
  actions->addWidget(btnCopyToClipboard);
  grid->addLayout(actions, 3, 1, 2, 1);
  grid->addWidget(grpInclude, 5, 0);
  grid->addLayout(maskBox, 5, 1);
  return grid;
}

void PasswordGeneratorDialog::ConnectControls() {
  connect(chkUpper, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(chkLower, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(chkNumber, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(chkSymbol, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(edtMask, &QLineEdit::textChanged, this, &PasswordGeneratorDialog::edtMaskChange);
  connect(edtPassword, &QLineEdit::textChanged, this, &PasswordGeneratorDialog::edtPasswordChange);
  connect(btnGenerate, &QPushButton::clicked, this, &PasswordGeneratorDialog::btnGenerateClick);
  connect(btnCopyToClipboard, &QPushButton::clicked, this, &PasswordGeneratorDialog::btnCopyToClipboardClick);
  connect(btnOk, &QPushButton::clicked, this, &PasswordGeneratorDialog::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, &PasswordGeneratorDialog::btnHelpClick);
}

QString PasswordGeneratorDialog::Password() const { return edtPassword->text(); }

GeneratorRequest StoredGeneratorRequest(const QString& settingsPath, int maxLength) {
  GeneratorRequest request = StrongDefaultRequest();
  request.maxLength = maxLength;
  // Settings are a convenience here: whatever cannot be read leaves the strong default.
  try {
    SettingsStore store;
    if (!store.Open(settingsPath.isEmpty() ? SettingsStore::DefaultPath() : settingsPath)) return request;
    if (auto length = store.ReadString(kLengthValue)) request.lengthText = length->toStdString();
    // Template letters are ASCII; anything else in the template produces nothing anyway.
    if (auto pattern = store.ReadString(kTemplateValue)) request.pattern = pattern->toLatin1().toStdString();
  } catch (const std::exception&) {
  }
  return request;
}

void PasswordGeneratorDialog::LoadSettings() {
  const GeneratorRequest stored = StoredGeneratorRequest(settingsPath_, maxLength_);
  edtLength->setText(QString::fromStdString(stored.lengthText));
  edtMask->setText(QString::fromLatin1(stored.pattern));
}

void PasswordGeneratorDialog::SaveSettings() {
  SettingsStore store;
  if (!store.Open(settingsPath_))
    throw ESettingsError("Failed to open the settings file " + settingsPath_.toStdString());
  store.WriteString(kLengthValue, edtLength->text());
  store.WriteString(kTemplateValue, edtMask->text());
}

void PasswordGeneratorDialog::CheckBoxClick() {
  charSet_ = CharSetFor(chkUpper->isChecked(), chkLower->isChecked(), chkNumber->isChecked(), chkSymbol->isChecked());
  UpdateGenerateEnabled();
}

void PasswordGeneratorDialog::edtMaskChange() {
  const bool classMode = edtMask->text().isEmpty();
  for (QWidget* w : {static_cast<QWidget*>(grpInclude), static_cast<QWidget*>(chkUpper),
                     static_cast<QWidget*>(chkLower), static_cast<QWidget*>(chkNumber),
                     static_cast<QWidget*>(chkSymbol), static_cast<QWidget*>(edtLength)})
    w->setEnabled(classMode);
  UpdateGenerateEnabled();
}

void PasswordGeneratorDialog::UpdateGenerateEnabled() {
  btnGenerate->setEnabled(!edtMask->text().isEmpty() || !charSet_.empty());
}

void PasswordGeneratorDialog::edtPasswordChange() {
  btnOk->setEnabled(!edtPassword->text().isEmpty());
  ShowStrength();
}

// On every change of the password, typed keys included: the box holds at most maxLength_
// characters and zxcvbn looks at no more than kStrengthEstimateMaxLength of them, which takes
// well under a millisecond, so typing never waits for it.
void PasswordGeneratorDialog::ShowStrength() {
  const QString password = edtPassword->text();
  if (password.isEmpty()) {
    lblStrength->setText(tr("Strength: no password"));
    return;
  }
  QByteArray utf8 = password.toUtf8();
  const StrengthEstimate estimate = EstimateStrengthUtf8(std::string_view(utf8.constData(), utf8.size()));
  WipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  const bool weak = estimate.bits < std::log2(kWeakGuesses) ||
                    static_cast<std::size_t>(password.size()) < kWeakPasswordLength;
  const QString bits = QString::number(std::lround(estimate.bits));
  lblStrength->setText((estimate.capped ? tr("Strength: at least %1 bits") : tr("Strength: %1 bits")).arg(bits) +
                       (weak ? tr(" (weak)") : QString()));
}

void PasswordGeneratorDialog::btnGenerateClick() {
  GeneratorRequest request;
  // Template letters are ASCII; anything else in the template produces nothing anyway.
  request.pattern = edtMask->text().toLatin1().toStdString();
  request.lengthText = edtLength->text().toStdString();
  request.upper = chkUpper->isChecked();
  request.lower = chkLower->isChecked();
  request.numbers = chkNumber->isChecked();
  request.symbols = chkSymbol->isChecked();
  request.maxLength = maxLength_;
  try {
    SystemRandom random;
    edtPassword->setText(QString::fromLatin1(GeneratePassword(request, random)));
  } catch (const std::exception& e) {
    ReportFailure(this, e);
  }
}

void PasswordGeneratorDialog::btnCopyToClipboardClick() {
  if (!edtPassword->text().isEmpty()) ProgramClipboard().Copy(edtPassword->text(), ClipboardContent::Password);
}

void PasswordGeneratorDialog::btnOkClick() {
  // The dialog closes with OK even when the settings cannot be written.
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    ReportFailure(this, e);
  }
  accept();
}

void PasswordGeneratorDialog::btnHelpClick() { ShowHelpTopic(HelpGenerator); }

bool PasswordGeneratorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edtMask || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  // Typing may add only template letters; keys that type nothing (arrows, Delete) and the
  // dialog's own keys pass. Ctrl+letter strokes are control characters and are dropped too.
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return false;
    default:
      break;
  }
  const QString text = key->text();
  if (text == u"A" || text == u"a" || text == u"9") return false;
  const bool controlLetter = (key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A &&
                             key->key() <= Qt::Key_Z;
  return controlLetter || !text.isEmpty();
}

std::optional<QString> ShowPasswordGenerator(QWidget* parent, int maxLength) {
  PasswordGeneratorDialog dialog(parent, maxLength);
  if (Prompts().Exec(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.Password();
}

}  // namespace kelvane

/*
 * Lets the user make or type a password, shows how strong it is, and hands it back when the dialog
 * is accepted. The password box is the only store of the result: generating writes into it, its
 * change signal updates the strength line and the OK button, and Password() reads it at the end. A
 * template, when present, replaces the length and the character classes as the source of the
 * password. Length and template are read from the settings file at construction and written back
 * on OK, while the class boxes start from the strong default each time.
 */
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

// These two keys are shared by StoredGeneratorRequest, which reads them, and SaveSettings, which
// writes them. Changing one makes values already stored under the old key go unread.
const QString kLengthValue = QStringLiteral("gen-length");
const QString kTemplateValue = QStringLiteral("gen-template");

// Returns the widget with its own type, so a control can be created, named and assigned in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

// The three handlers are called by hand at the end because loading may not fire them: textChanged
// stays silent when the text does not change, as with an empty template, and setting a check box
// in code emits no clicked. The calls bring charSet_ and the enabled states into line with the
// controls.
PasswordGeneratorDialog::PasswordGeneratorDialog(QWidget* parent, int maxLength, QString settingsPath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      maxLength_(maxLength),
      settingsPath_(settingsPath.isEmpty() ? SettingsStore::DefaultPath() : std::move(settingsPath)) {
  setObjectName(QStringLiteral("frmGenPwd"));
  setWindowTitle(tr("Generate Password"));
  BuildControls();
  LoadSettings();
  TemplateEditChange();
  CheckBoxClick();
  PasswordEditChange();
}

void PasswordGeneratorDialog::BuildControls() {
  // Created in tab order, so the focus chain follows it.
  cancelButton = Named(new QPushButton(tr("&Cancel"), this), "btnCancel");
  passwordEdit = Named(new QLineEdit(this), "edtPassword");
  strengthLabel = Named(new QLabel(this), "lblStrength");
  lengthEdit = Named(new QLineEdit(this), "edtLength");
  lengthUpDown = Named(new UpDown(this), "UpDown1");
  generateButton = Named(new QPushButton(tr("&Generate"), this), "btnGenerate");
  copyToClipboardButton = Named(new QPushButton(tr("Copy to Clipboard"), this), "btnCopyToClipboard");
  includeGroup = Named(new QGroupBox(tr("&Include:"), this), "grpInclude");
  upperCaseCheckBox = Named(new QCheckBox(tr("Uppercase"), includeGroup), "chkUpper");
  lowerCaseCheckBox = Named(new QCheckBox(tr("Lowercase"), includeGroup), "chkLower");
  numbersCheckBox = Named(new QCheckBox(tr("Numbers"), includeGroup), "chkNumber");
  symbolsCheckBox = Named(new QCheckBox(tr("Symbols"), includeGroup), "chkSymbol");
  templateEdit = Named(new QLineEdit(this), "edtMask");
  okButton = Named(new QPushButton(tr("&OK"), this), "btnOk");
  helpButton = Named(new QPushButton(tr("&Help"), this), "btnHelp");

  // The controls must all exist before these steps, and connecting comes last so that filling in
  // the defaults runs no handler on a half-built dialog.
  ConfigureControls();
  LayOutControls();
  ConnectControls();
  generateButton->setFocus();
}

void PasswordGeneratorDialog::ConfigureControls() {
  // The box cuts longer text to this length, whether it is typed, pasted or set by code.
  passwordEdit->setMaxLength(maxLength_);
  const QString limit = tr("A password holds at most %1 characters.").arg(maxLength_);
  passwordEdit->setToolTip(limit);
  lengthEdit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  lengthUpDown->setFixedHeight(lengthEdit->sizeHint().height());
  lengthUpDown->SetRange(1, maxLength_);
  // Until the user stores a length of their own (LoadSettings), the dialog offers a strong password.
  const GeneratorRequest strong = StrongDefaultRequest();
  lengthUpDown->SetPosition(StrongDefaultLength);
  lengthUpDown->SetAssociate(lengthEdit);
  lengthUpDown->SetLimitMessage(limit);
  lengthUpDown->setToolTip(tr("Length from 1 to %1").arg(maxLength_));
  lengthEdit->setText(QString::fromStdString(strong.lengthText));
  upperCaseCheckBox->setChecked(strong.upper);
  lowerCaseCheckBox->setChecked(strong.lower);
  numbersCheckBox->setChecked(strong.numbers);
  symbolsCheckBox->setChecked(strong.symbols);
  templateEdit->setToolTip(tr("A = Uppercase letter, a = Lowercase letter, 9 = Number"));
  templateEdit->installEventFilter(this);
  okButton->setDefault(true);
  // A button with autoDefault takes over Enter when it gets the focus. With it off, Enter stays
  // with OK, and does nothing while OK is disabled.
  for (QPushButton* b : {cancelButton, generateButton, copyToClipboardButton, helpButton})
    b->setAutoDefault(false);
}

void PasswordGeneratorDialog::LayOutControls() {
  auto* heading = new QLabel(tr("Select Options and Press the Generate Button"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  buttons->addWidget(helpButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(FieldGrid());
  layout->addLayout(buttons);
  // The dialog keeps the size its contents ask for and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The fields and their labels, in a grid under the heading.
QGridLayout* PasswordGeneratorDialog::FieldGrid() {
  // The buddy makes the label's underlined letter move the focus to the field, since a line edit
  // has no caption of its own.
  auto* passwordLabel = new QLabel(tr("&New Password"), this);
  passwordLabel->setBuddy(passwordEdit);
  auto* lengthLabel = new QLabel(tr("&Length:"), this);
  lengthLabel->setBuddy(lengthEdit);
  auto* templateLabel = new QLabel(tr("&Template"), this);
  templateLabel->setBuddy(templateEdit);
  auto* templateHelpLabel = new QLabel(tr("A = Upper, a = Lower, 9 = Number"), this);

  auto* lengthRow = new QHBoxLayout;
  // No gap, so the arrows sit directly against the length box.
  lengthRow->setSpacing(0);
  lengthRow->addWidget(lengthEdit, 0, Qt::AlignTop);
  lengthRow->addWidget(lengthUpDown, 0, Qt::AlignTop);
  lengthRow->addStretch();

  auto* include = new QVBoxLayout(includeGroup);
  include->addWidget(upperCaseCheckBox);
  include->addWidget(lowerCaseCheckBox);
  include->addWidget(numbersCheckBox);
  include->addWidget(symbolsCheckBox);

  auto* maskBox = new QVBoxLayout;
  maskBox->addWidget(templateLabel);
  maskBox->addWidget(templateEdit);
  maskBox->addWidget(templateHelpLabel);
  maskBox->addStretch();

  auto* grid = new QGridLayout;
  grid->addWidget(passwordLabel, 0, 0, 1, 2);
  grid->addWidget(passwordEdit, 1, 0, 1, 2);
  grid->addWidget(strengthLabel, 2, 0, 1, 2);
  grid->addWidget(lengthLabel, 3, 0);
  grid->addLayout(lengthRow, 4, 0);
  auto* actions = new QVBoxLayout;
  actions->addWidget(generateButton);
  actions->addWidget(copyToClipboardButton);
  // Spans rows 3 and 4, so the two buttons stand beside both the length label and the length box.
  grid->addLayout(actions, 3, 1, 2, 1);
  grid->addWidget(includeGroup, 5, 0);
  grid->addLayout(maskBox, 5, 1);
  return grid;
}

// The check boxes report clicked, which only a user's action raises, while the text boxes report
// textChanged, which setText raises as well; that is how a generated password refreshes the
// strength line. The length box has no handler here, as its text is read when Generate or OK is
// pressed.
void PasswordGeneratorDialog::ConnectControls() {
  connect(upperCaseCheckBox, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(lowerCaseCheckBox, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(numbersCheckBox, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(symbolsCheckBox, &QCheckBox::clicked, this, &PasswordGeneratorDialog::CheckBoxClick);
  connect(templateEdit, &QLineEdit::textChanged, this, &PasswordGeneratorDialog::TemplateEditChange);
  connect(passwordEdit, &QLineEdit::textChanged, this, &PasswordGeneratorDialog::PasswordEditChange);
  connect(generateButton, &QPushButton::clicked, this, &PasswordGeneratorDialog::GenerateButtonClick);
  connect(copyToClipboardButton, &QPushButton::clicked, this,
          &PasswordGeneratorDialog::CopyToClipboardButtonClick);
  connect(okButton, &QPushButton::clicked, this, &PasswordGeneratorDialog::OkButtonClick);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, &PasswordGeneratorDialog::HelpButtonClick);
}

QString PasswordGeneratorDialog::Password() const { return passwordEdit->text(); }

// Starts from the strong default and replaces only what the file holds, so a missing key leaves
// its default. If reading fails after the length was taken, that length is kept with the default
// template. The length is passed on as text, without a check here.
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

// Setting a template that differs from the current text already runs TemplateEditChange through
// its signal. The check boxes are not touched, because their state is not stored.
void PasswordGeneratorDialog::LoadSettings() {
  const GeneratorRequest stored = StoredGeneratorRequest(settingsPath_, maxLength_);
  lengthEdit->setText(QString::fromStdString(stored.lengthText));
  templateEdit->setText(QString::fromLatin1(stored.pattern));
}

// Throws when the file cannot be opened, and OkButtonClick reports it. Empty texts are written
// too, so a template the user cleared does not come back next time.
void PasswordGeneratorDialog::SaveSettings() {
  SettingsStore store;
  if (!store.Open(settingsPath_))
    throw ESettingsError("Failed to open the settings file " + settingsPath_.toStdString());
  store.WriteString(kLengthValue, lengthEdit->text());
  store.WriteString(kTemplateValue, templateEdit->text());
}

// charSet_ serves only to tell whether at least one class yields characters; GenerateButtonClick
// passes the four boxes on separately.
void PasswordGeneratorDialog::CheckBoxClick() {
  charSet_ = CharSetFor(upperCaseCheckBox->isChecked(), lowerCaseCheckBox->isChecked(),
                        numbersCheckBox->isChecked(), symbolsCheckBox->isChecked());
  UpdateGenerateEnabled();
}

// Length and classes count only without a template, so they are greyed while one is present.
// Typing "A9" disables them, and clearing it enables them again with their old values.
void PasswordGeneratorDialog::TemplateEditChange() {
  const bool classMode = templateEdit->text().isEmpty();
  for (QWidget* w : {static_cast<QWidget*>(includeGroup), static_cast<QWidget*>(upperCaseCheckBox),
                     static_cast<QWidget*>(lowerCaseCheckBox), static_cast<QWidget*>(numbersCheckBox),
                     static_cast<QWidget*>(symbolsCheckBox), static_cast<QWidget*>(lengthEdit)})
    w->setEnabled(classMode);
  UpdateGenerateEnabled();
}

// There must be something to generate from. With the template "A9" the button works even with no
// box checked; with an empty template and no box checked it is disabled.
void PasswordGeneratorDialog::UpdateGenerateEnabled() {
  generateButton->setEnabled(!templateEdit->text().isEmpty() || !charSet_.empty());
}

// Runs for typed and generated text alike. An empty password disables OK, and with it Enter, so
// the user cannot accept one.
void PasswordGeneratorDialog::PasswordEditChange() {
  okButton->setEnabled(!passwordEdit->text().isEmpty());
  ShowStrength();
}

// On every change of the password, typed keys included: the box holds at most maxLength_
// characters and zxcvbn looks at no more than kStrengthEstimateMaxLength of them, which takes
// well under a millisecond, so typing never waits for it.
void PasswordGeneratorDialog::ShowStrength() {
  const QString password = passwordEdit->text();
  if (password.isEmpty()) {
    strengthLabel->setText(tr("Strength: no password"));
    return;
  }
  QByteArray utf8 = password.toUtf8();
  const StrengthEstimate estimate = EstimateStrengthUtf8(std::string_view(utf8.constData(), utf8.size()));
  // The estimate reads these bytes through a view that does not own them, so they may be wiped
  // only once it has returned.
  WipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  // Either test alone makes a password weak. The guess limit is turned into bits to compare with
  // the estimate: a limit of 1024 guesses would be 10 bits. The length is counted in QString's
  // UTF-16 units, not in the UTF-8 bytes built above.
  const bool weak = estimate.bits < std::log2(kWeakGuesses) ||
                    static_cast<std::size_t>(password.size()) < kWeakPasswordLength;
  const QString bits = QString::number(std::lround(estimate.bits));
  // A capped estimate is shown as a lower bound. The bits are rounded for display only, 41.5
  // appearing as 42; the weak test uses the unrounded value.
  strengthLabel->setText(
      (estimate.capped ? tr("Strength: at least %1 bits") : tr("Strength: %1 bits")).arg(bits) +
      (weak ? tr(" (weak)") : QString()));
}

// Reads the controls afresh on each click. The classes and length go along even when a template is
// set.
void PasswordGeneratorDialog::GenerateButtonClick() {
  GeneratorRequest request;
  // Template letters are ASCII; anything else in the template produces nothing anyway.
  request.pattern = templateEdit->text().toLatin1().toStdString();
  request.lengthText = lengthEdit->text().toStdString();
  request.upper = upperCaseCheckBox->isChecked();
  request.lower = lowerCaseCheckBox->isChecked();
  request.numbers = numbersCheckBox->isChecked();
  request.symbols = symbolsCheckBox->isChecked();
  request.maxLength = maxLength_;
  try {
    SystemRandom random;
    // The box is changed only after generation succeeds, so a failure leaves the previous password
    // in place. Setting the text updates OK and the strength line through PasswordEditChange.
    passwordEdit->setText(QString::fromLatin1(GeneratePassword(request, random)));
  } catch (const std::exception& e) {
    ReportFailure(this, e);
  }
}

// With an empty box nothing is copied, and the clipboard keeps what it holds.
void PasswordGeneratorDialog::CopyToClipboardButtonClick() {
  if (!passwordEdit->text().isEmpty())
    ProgramClipboard().Copy(passwordEdit->text(), ClipboardContent::Password);
}

void PasswordGeneratorDialog::OkButtonClick() {
  // The dialog closes with OK even when the settings cannot be written.
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    ReportFailure(this, e);
  }
  accept();
}

void PasswordGeneratorDialog::HelpButtonClick() { ShowHelpTopic(HelpGenerator); }

bool PasswordGeneratorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != templateEdit || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  // Typing may add only template letters; keys that type nothing (arrows, Delete) and the
  // dialog's own keys pass. Ctrl+letter strokes are control characters and are dropped too.
  auto* key = static_cast<QKeyEvent*>(event);
  // In an event filter, false lets the key through and true swallows it. Several of these keys
  // carry a control character as their text, such as Backspace and Return, so the test on the text
  // at the end would drop them.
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
  // Ctrl+letter is recognised by its key code, so it is dropped even where the platform gives the
  // stroke no text.
  const bool controlLetter = (key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A &&
                             key->key() <= Qt::Key_Z;
  // What remains is judged by its text: "b" or "7" is swallowed, while an arrow key has none and
  // passes.
  return controlLetter || !text.isEmpty();
}

// The password is copied out before the dialog, a local object, is destroyed. No value means the
// user did not accept, which callers can tell apart from a password.
std::optional<QString> ShowPasswordGenerator(QWidget* parent, int maxLength) {
  PasswordGeneratorDialog dialog(parent, maxLength);
  if (Prompts().Exec(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.Password();
}

}  // namespace kelvane

/*
 * Puts each question of the fill service to the user and turns the outcome into the value the
 * service expects. Pairing, filling and saving build a QuestionDialog, add their own fields and
 * buttons, and block in Exec until it closes; the password update is a plain yes-or-no message.
 * Anything but an explicit consent, closing the window included, counts as a refusal.
 * RequestUnlock alone asks nothing itself and returns at once.
 */
#include "browser/fill_questions.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/user_prompts.h"

namespace kelvane {

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A small question window: a text, optional parts below it, and buttons.
struct QuestionDialog {
  // The widgets are made without a parent and get one when the layout takes them, so the dialog
  // deletes them. For the buttons that happens in Exec, which therefore has to run once for each
  // question.
  QDialog dialog;
  QVBoxLayout* layout;
  QDialogButtonBox* buttons;

  QuestionDialog(const QString& title, const QString& text) {
    dialog.setWindowTitle(title);
    layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // The text carries names from outside the program; with automatic detection, markup in one of
    // them would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    buttons = new QDialogButtonBox;
  }
  QPushButton* AddButton(const QString& text, int result) {
    QPushButton* button = buttons->addButton(text, QDialogButtonBox::ActionRole);
    // An ActionRole button does not close the dialog by itself; done() does, and its code is what
    // Exec returns.
    QObject::connect(button, &QPushButton::clicked, &dialog, [this, result] { dialog.done(result); });
    return button;
  }
  int Exec() {
    layout->addWidget(buttons);
    return Prompts().Exec(dialog);
  }
};

}  // namespace

std::optional<std::string> FillQuestionDialogs::ApprovePairing(const std::string& browser,
                                                               const std::string& profile) {
  // One arg() call with both texts replaces the markers in a single pass: a browser named "%2" is
  // shown as such, where chained calls would put the profile there.
  QuestionDialog question(
      QStringLiteral("Pair a Browser"),
      QStringLiteral(
          "%1 (profile \"%2\") asks to fill logins from Kelvane.\n\nAllow it only if you just set up "
          "the Kelvane extension in that browser. Name this browser:")
          .arg(Utf8(browser), Utf8(profile)));
  auto* name = new QLineEdit(Utf8(browser + " - " + profile));
  name->setObjectName(kPairingNameEdit);
  question.layout->addWidget(name);
  question.AddButton(QStringLiteral("&Allow"), QDialog::Accepted)->setDefault(true);
  question.AddButton(QStringLiteral("&Deny"), QDialog::Rejected);
  if (question.Exec() != QDialog::Accepted) return std::nullopt;
  // A name of blanks alone falls back to the browser's name without the profile: "  " for Firefox
  // gives "Firefox".
  const QString chosen = name->text().trimmed();
  return (chosen.isEmpty() ? Utf8(browser) : chosen).toStdString();
}

fill::FillApproval FillQuestionDialogs::ApproveFill(const std::string& association,
                                                    const std::string& description,
                                                    const std::string& account, const std::string& origin) {
  QuestionDialog question(QStringLiteral("Fill a Login"),
                          QStringLiteral("%1 asks to fill the login \"%2\" (%3) into %4.")
                              .arg(Utf8(association), Utf8(description), Utf8(account), Utf8(origin)));
  question.AddButton(QStringLiteral("&Allow"), QDialog::Accepted)->setDefault(true);
  question.AddButton(QStringLiteral("Allow always for this entry and site"), kAllowAlwaysResult);
  question.AddButton(QStringLiteral("&Deny"), QDialog::Rejected);
  switch (question.Exec()) {
    case QDialog::Accepted:
      return fill::FillApproval::Allow;
    case kAllowAlwaysResult:
      return fill::FillApproval::AllowAlways;
    // The Deny button, Escape and closing the window all end here.
    default:
      return fill::FillApproval::Deny;
  }
}

std::optional<int> FillQuestionDialogs::ConfirmNewLogin(const std::string& site, const std::string& account,
                                                        const std::vector<fill::CategoryChoice>& categories) {
  QuestionDialog question(
      QStringLiteral("Save a Login"),
      QStringLiteral("Keep the login \"%1\" for %2 in Kelvane? Category:").arg(Utf8(account), Utf8(site)));
  auto* box = new QComboBox;
  box->setObjectName(kNewLoginCategoryBox);
  // The first item added becomes the current one, so saving without a choice returns 0, which is
  // not the same as declining.
  box->addItem(QStringLiteral("(none)"), 0);
  for (const fill::CategoryChoice& choice : categories) box->addItem(Utf8(choice.path), choice.id);
  question.layout->addWidget(box);
  question.AddButton(QStringLiteral("&Save"), QDialog::Accepted)->setDefault(true);
  question.AddButton(QStringLiteral("Cancel"), QDialog::Rejected);
  if (question.Exec() != QDialog::Accepted) return std::nullopt;
  // The category's id, not its row: with ids 7 and 3 after "(none)", the third row gives 3.
  return box->currentData().toInt();
}

bool FillQuestionDialogs::ConfirmPasswordUpdate(const std::string& description, const std::string& account,
                                                const std::string& site) {
  return Prompts().Message(nullptr, QStringLiteral("Kelvane"),
                           QStringLiteral("Replace the password of \"%1\" (%2) with the one just used on %3?")
                               .arg(Utf8(description), Utf8(account), Utf8(site)),
                           MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

void FillQuestionDialogs::RequestUnlock() {
  // The timer keeps its own copy of the function and is not tied to this object, so what the
  // function captures must still be alive when the event loop runs it.
  if (requestUnlock_) QTimer::singleShot(0, requestUnlock_);
}

}  // namespace kelvane

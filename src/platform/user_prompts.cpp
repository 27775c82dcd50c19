/*
 * QtPrompts answers each question with a modal Qt dialog, and Prompts() returns it unless
 * SetPrompts has installed another object. The calls that show a dialog block until it closes and
 * turn its outcome into a plain result, so callers never handle the dialog's own codes or buttons.
 */
#include "platform/user_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace kelvane {
namespace {

// Keeps a widget hidden whenever something shows it.
class KeepHidden final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Hiding once would not last, as the dialog may show the widget again later. The result false
  // lets the event travel on to the widget as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::Show)
      static_cast<QWidget*>(watched)->hide();
    return false;
  }
};

class QtPrompts final : public UserPrompts {
 public:
  MsgResult Message(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
      case MsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); break;
      case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes: return MsgResult::Yes;
      case QMessageBox::No: return MsgResult::No;
      case QMessageBox::Ok: return MsgResult::OK;
      // Any other result, such as the Cancel button, ends here. A YesNo caller has no branch for
      // Cancel, so for it this counts as No.
      default: return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    }
  }

  QString OpenFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       QString* selectedFilter) override {
    return QFileDialog::getOpenFileName(parent, title, dir, filter, selectedFilter);
  }

  QString SaveFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       const QString& defaultSuffix, QString* selectedFilter) override {
    // The dialog is built by hand because Qt's static getSaveFileName takes no default suffix.
    // With the suffix "txt", a typed "list" comes back as "list.txt", while a name that has a
    // suffix keeps it.
    QFileDialog dialog(parent, title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // Written only after acceptance; a cancelled dialog leaves the caller's text as it was.
    if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
  }

  bool PrintDialog(QWidget* parent, QPrinter& printer) override {
    QPrintDialog dialog(&printer, parent);
    // Listings always print every page; printing to a file stays, it is the way to print without printers.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Built with CUPS, Qt shows its page range box anyway, for the print server to apply; it stays
    // hidden, whichever printer is chosen.
    if (QWidget* range = dialog.findChild<QWidget*>(QStringLiteral("gbPrintRange"))) {
      range->hide();
      // The filter is a child of the widget it watches and is deleted with it.
      range->installEventFilter(new KeepHidden(range));
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Set after the dialog has closed, so that it overrides any range the dialog stored in the
    // printer.
    printer.setPrintRange(QPrinter::AllPages);
    return accepted;
  }

  int Exec(QDialog& dialog) override { return dialog.exec(); }

  void Beep() override { QApplication::beep(); }
};

UserPrompts* installed = nullptr;

}  // namespace

// The choice is made at each call, so a reference kept from before SetPrompts still leads to the
// earlier object.
UserPrompts& Prompts() {
  static QtPrompts qt;
  return installed ? *installed : qt;
}

// The pointer must stay valid until it is replaced or set back to nullptr.
void SetPrompts(UserPrompts* prompts) { installed = prompts; }

}  // namespace kelvane

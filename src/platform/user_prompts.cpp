#include "platform/user_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace kelvane {
namespace {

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
      default: return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    }
  }

  QString OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                       const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
  }

  QString SaveFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       const QString& defaultSuffix) override {
    QFileDialog dialog(parent, title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  }

  bool PrintDialog(QWidget* parent, QPrinter& printer) override {
    QPrintDialog dialog(&printer, parent);
    // Listings always print every page; printing to a file stays, it is the way to print without printers.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec() == QDialog::Accepted;
  }

  int Exec(QDialog& dialog) override { return dialog.exec(); }

  void Beep() override { QApplication::beep(); }
};

UserPrompts* installed = nullptr;

}  // namespace

UserPrompts& Prompts() {
  static QtPrompts qt;
  return installed ? *installed : qt;
}

void SetPrompts(UserPrompts* prompts) { installed = prompts; }

}  // namespace kelvane

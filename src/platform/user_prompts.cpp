#include "platform/user_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPointer>
#include <QTimer>
#include <QPrinter>

#include "platform/window_placement.h"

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

// Keeps a dialog fully on the screen each time it shows, once Qt has placed it over its parent and
// the dialog has taken its size (a message box does so in its own show handling, after this).
class KeepOnScreenWhenShown final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = static_cast<QWidget*>(watched);
      QTimer::singleShot(0, dialog, [dialog] { KeepOnScreen(*dialog); });
    }
    return false;
  }
};

// While it lives, dialog is a child window of the window it belongs to, so that the window manager
// keeps it above that window (one that stays on top included) and Qt centres it there. A dialog
// kept for later uses goes back to its own parent afterwards.
class ShownOverOwner final {
 public:
  explicit ShownOverOwner(QDialog& dialog) : dialog_(&dialog), ownParent_(dialog.parentWidget()) {
    if (!dialog.findChild<KeepOnScreenWhenShown*>(QString(), Qt::FindDirectChildrenOnly))
      dialog.installEventFilter(new KeepOnScreenWhenShown(&dialog));
    QWidget* owner = DialogOwner(&dialog, ownParent_);
    if (!owner || (ownParent_ && owner == ownParent_->window())) return;
    moved_ = true;
    dialog.setParent(owner, dialog.windowFlags());
  }
  ~ShownOverOwner() {
    if (moved_ && dialog_) dialog_->setParent(ownParent_, dialog_->windowFlags());
  }
  ShownOverOwner(const ShownOverOwner&) = delete;
  ShownOverOwner& operator=(const ShownOverOwner&) = delete;

 private:
  QPointer<QDialog> dialog_;
  QPointer<QWidget> ownParent_;
  bool moved_ = false;
};

class QtPrompts final : public UserPrompts {
 public:
  MsgResult Message(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override {
    QMessageBox box(DialogOwner(nullptr, parent));
    box.installEventFilter(new KeepOnScreenWhenShown(&box));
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
      case MsgButtons::SaveDiscardCancel:
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes: return MsgResult::Yes;
      case QMessageBox::No: return MsgResult::No;
      case QMessageBox::Ok: return MsgResult::OK;
      case QMessageBox::Save: return MsgResult::Save;
      case QMessageBox::Discard: return MsgResult::Discard;
      default: return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    }
  }

  QString OpenFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       QString* selectedFilter) override {
    return QFileDialog::getOpenFileName(DialogOwner(nullptr, parent), title, dir, filter, selectedFilter);
  }

  QString SaveFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       const QString& defaultSuffix, QString* selectedFilter) override {
    QFileDialog dialog(DialogOwner(nullptr, parent), title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
  }

  bool PrintDialog(QWidget* parent, QPrinter& printer) override {
    QPrintDialog dialog(&printer, DialogOwner(nullptr, parent));
    // Listings always print every page; printing to a file stays, it is the way to print without printers.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Built with CUPS, Qt shows its page range box anyway, for the print server to apply; it stays
    // hidden, whichever printer is chosen.
    if (QWidget* range = dialog.findChild<QWidget*>(QStringLiteral("gbPrintRange"))) {
      range->hide();
      range->installEventFilter(new KeepHidden(range));
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    printer.setPrintRange(QPrinter::AllPages);
    return accepted;
  }

  int Exec(QDialog& dialog) override {
    const ShownOverOwner over(dialog);
    return dialog.exec();
  }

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

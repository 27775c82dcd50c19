/*
 * Keeps the application's forms in one list of guarded pointers, which turn null when a form is
 * deleted. The order of adoption decides which form is the main one and, reversed, the order of
 * freeing.
 */
#include "shell/show_form.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>

namespace kelvane {
namespace {

// A form deleted elsewhere (by its parent, say) drops out by itself.
QList<QPointer<QWidget>>& Owned() {
  static QList<QPointer<QWidget>> forms;
  return forms;
}

}  // namespace

void AdoptForm(QWidget* form) {
  if (form && !ApplicationForms().contains(form)) Owned().append(form);
}

QList<QWidget*> ApplicationForms() {
  QList<QWidget*> forms;
  for (const auto& form : Owned())
    if (form) forms.append(form.data());
  return forms;
}

// Looks at the first slot alone: once the main form is deleted the result is null, not the next
// form.
QWidget* MainForm() { return Owned().isEmpty() ? nullptr : Owned().first().data(); }

bool BringModalDialogForward() {
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    dialog->raise();
    dialog->activateWindow();
    return true;
  }
  if (QWindow* window = QGuiApplication::modalWindow()) {
    window->raise();
    window->requestActivate();
    return true;
  }
  return false;
}

void FreeApplicationForms() {
  while (!Owned().isEmpty()) {
    // Taken off the list before the delete, so a destructor that calls MainForm or
    // ApplicationForms no longer finds the dying form.
    QPointer<QWidget> form = Owned().takeLast();
    delete form.data();
  }
}

}  // namespace kelvane

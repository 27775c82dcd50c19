#pragma once
// The application's forms and ShowForm, the routine every window of the program is opened with.
//
// The application owns the forms adopted here, in creation order; the first adopted is the main form
// (the tray form). Forms made by ShowForm stay until FreeApplicationForms, so a dialog reads its state
// afresh each time it is shown.
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <QDialog>
#include <QList>
#include <QWidget>

#include "platform/user_prompts.h"

namespace kelvane {

// The application takes ownership of form.
void AdoptForm(QWidget* form);
// The forms the application owns that still exist, oldest first.
QList<QWidget*> ApplicationForms();
// The first form adopted (empty once it is gone); the owner window of the program's dialogs.
QWidget* MainForm();
// Frees the application's forms, the most recently created first (program end).
void FreeApplicationForms();

// A modal dialog the user has to finish first, brought to the front; false when none is open. The
// tray's commands and requests of other starts wait for it: none may change the vault under it.
bool BringModalDialogForward();

// The first of the application's forms whose class is exactly T (a form of a derived class does not count).
template <class T>
T* FindForm() {
  for (QWidget* form : ApplicationForms())
    if (typeid(*form) == typeid(T)) return static_cast<T*>(form);
  return nullptr;
}

// Finds the form of class T or creates one as T(arguments...) (calling onCreate once on the new form), then
// shows it modally through Prompts().Exec, ignoring the result, or shows it and brings it to the front.
// Only dialogs can be shown modally. The arguments are used only when the form is created.
template <class T, class... Arguments>
T* ShowForm(bool modal, const std::function<void(T&)>& onCreate = {}, Arguments&&... arguments) {
  static_assert(std::is_base_of_v<QWidget, T>);
  T* form = FindForm<T>();
  if (!form) {
    form = new T(std::forward<Arguments>(arguments)...);
    AdoptForm(form);
    if (onCreate) onCreate(*form);
  }
  if (modal) {
    if constexpr (std::is_base_of_v<QDialog, T>)
      Prompts().Exec(*form);
    else
      throw std::logic_error("only a dialog can be shown modally");
  } else {
    form->show();
    form->raise();
    form->activateWindow();
  }
  return form;
}

}  // namespace kelvane

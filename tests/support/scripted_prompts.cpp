/*
 * Stands in for the user: each question is first recorded in asked_, then answered from the front
 * of the queue for its kind. The queues are independent, so order matters within one kind but not
 * between kinds. An empty queue adds a test failure and gives a fallback answer, so the code under
 * test can carry on. An object must live as long as the code that asks, since it is the installed
 * prompts from constructor to destructor.
 */
#include "scripted_prompts.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace kelvane::test {

ScriptedPrompts::ScriptedPrompts() { SetPrompts(this); }

ScriptedPrompts::~ScriptedPrompts() {
  SetPrompts(nullptr);
  EXPECT_TRUE(messages_.empty()) << messages_.size() << " queued message answers were not used";
  EXPECT_TRUE(files_.empty()) << files_.size() << " queued file answers were not used";
  EXPECT_TRUE(dialogs_.empty()) << dialogs_.size() << " queued dialog answers were not used";
  EXPECT_TRUE(prints_.empty()) << prints_.size() << " queued print answers were not used";
}

const AskedQuestion& ScriptedPrompts::Last() const {
  // Static because a reference is returned; it must outlive the call.
  static const AskedQuestion none{AskedQuestion::Message, {}, {}, MsgIcon::None, MsgButtons::OK};
  if (asked_.empty()) {
    ADD_FAILURE() << "no question was asked";
    return none;
  }
  // The reference points into the vector, so a later question or Clear can invalidate it.
  return asked_.back();
}

MsgResult ScriptedPrompts::Message(QWidget*, const QString& title, const QString& text, MsgIcon icon,
                                   MsgButtons buttons) {
  asked_.push_back({AskedQuestion::Message, title, text, icon, buttons});
  if (messages_.empty()) {
    ADD_FAILURE() << "unexpected message: " << title.toStdString() << ": " << text.toStdString();
    // A message that offers OK alone has no Cancel to give back.
    return buttons == MsgButtons::OK ? MsgResult::OK : MsgResult::Cancel;
  }
  // Taken off the queue before meanwhile runs, so a message asked from within it gets the next
  // answer.
  auto [r, meanwhile] = std::move(messages_.front());
  messages_.pop_front();
  if (meanwhile) meanwhile();
  return r;
}

QString ScriptedPrompts::AnswerFileDialog(const QString& title, QString* selectedFilter) {
  if (files_.empty()) {
    ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
    return {};
  }
  auto [name, filter] = files_.front();
  files_.pop_front();
  // Without a queued filter the caller's preset selection stays as it was.
  if (selectedFilter && !filter.isEmpty()) *selectedFilter = filter;
  return name;
}

QString ScriptedPrompts::OpenFileName(QWidget*, const QString& title, const QString& dir, const QString& filter,
                                      QString* selectedFilter) {
  asked_.push_back({AskedQuestion::OpenFile, title, filter, MsgIcon::None, MsgButtons::OK, dir});
  return AnswerFileDialog(title, selectedFilter);
}

QString ScriptedPrompts::SaveFileName(QWidget*, const QString& title, const QString& dir, const QString& filter,
                                      const QString&, QString* selectedFilter) {
  asked_.push_back({AskedQuestion::SaveFile, title, filter, MsgIcon::None, MsgButtons::OK, dir});
  return AnswerFileDialog(title, selectedFilter);
}

bool ScriptedPrompts::PrintDialog(QWidget*, QPrinter&) {
  asked_.push_back({AskedQuestion::Print, {}, {}});
  if (prints_.empty()) {
    ADD_FAILURE() << "unexpected print dialog";
    return false;
  }
  bool r = prints_.front();
  prints_.pop_front();
  return r;
}

int ScriptedPrompts::Exec(QDialog& dialog) {
  asked_.push_back({AskedQuestion::Dialog, dialog.windowTitle(), {}});
  if (dialogs_.empty()) {
    ADD_FAILURE() << "unexpected dialog: " << dialog.windowTitle().toStdString();
    return QDialog::Rejected;
  }
  auto action = std::move(dialogs_.front());
  dialogs_.pop_front();
  // Shown without an event loop of its own: the action drives the dialog directly, and the
  // action's return value is the result, whatever the dialog itself holds.
  dialog.setModal(true);
  dialog.show();
  int r = action(dialog);
  dialog.hide();
  return r;
}

}  // namespace kelvane::test

#pragma once
// A UserPrompts double for UI tests: records every question and gives the answers the test queued.
// A question without a queued answer fails the test and is answered with Cancel (or nothing).
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "platform/user_prompts.h"

namespace kelvane::test {

struct AskedQuestion {
  enum Kind { Message, OpenFile, SaveFile, Print, Dialog } kind;
  QString title;  // message or dialog title (for Dialog: the dialog's window title when shown)
  QString text;   // message text, or the file dialog's filter
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::OK;
  QString dir = {};  // the folder a file dialog opened in
};

class ScriptedPrompts final : public UserPrompts {
 public:
  ScriptedPrompts();   // installs itself as the process's prompts
  ~ScriptedPrompts() override;  // restores the Qt prompts; fails the test if queued answers were left

  // Queue answers, used in order of asking.
  void AnswerMessage(MsgResult r) { messages_.push_back({r, nullptr}); }
  // meanwhile runs while the question is open, before it is answered: what other programs do then.
  void AnswerMessage(MsgResult r, std::function<void()> meanwhile) { messages_.push_back({r, std::move(meanwhile)}); }
  // empty = cancelled; filter: the file type chosen in the dialog (one of its filter's entries)
  void AnswerFile(QString name, QString filter = {}) { files_.push_back({std::move(name), std::move(filter)}); }
  void AnswerPrint(bool print) { prints_.push_back(print); }
  // The action gets the dialog once it is shown (still not closed) and returns the dialog's result code.
  void AnswerDialog(std::function<int(QDialog&)> action) { dialogs_.push_back(std::move(action)); }

  const std::vector<AskedQuestion>& Asked() const { return asked_; }
  const AskedQuestion& Last() const;  // fails the test when nothing was asked
  void Clear() { asked_.clear(); }
  int Beeps() const { return beeps_; }

  MsgResult Message(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override;
  QString OpenFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       QString* selectedFilter) override;
  QString SaveFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                       const QString& defaultSuffix, QString* selectedFilter) override;
  bool PrintDialog(QWidget* parent, QPrinter& printer) override;
  int Exec(QDialog& dialog) override;
  void Beep() override { ++beeps_; }

 private:
  std::vector<AskedQuestion> asked_;
  std::deque<std::pair<MsgResult, std::function<void()>>> messages_;
  QString AnswerFileDialog(const QString& title, QString* selectedFilter);
  std::deque<std::pair<QString, QString>> files_;  // file name, chosen filter
  std::deque<bool> prints_;
  std::deque<std::function<int(QDialog&)>> dialogs_;
  int beeps_ = 0;
};

}  // namespace kelvane::test

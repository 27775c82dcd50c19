#pragma once
// A shown main window over a vault document of our own, with the entry commands bound to it,
// modal questions answered by the test and a clipboard that keeps what it is given.
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/clipboard.h"
#include "storage/dataset.h"
#include "storage/vault_document.h"
#include "ui/main/entry_commands.h"
#include "ui/main/main_window.h"
#include "vault_builder.h"

namespace kelvane::test {

class KeptClipboard final : public Clipboard {
 public:
  void SetText(std::string_view text, ClipboardContent) override { text_ = std::string(text); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The Description of the table's current row.
inline std::string Current(const ClientDataSet& table) { return table.FieldByName("Description").AsString(); }

class EntryCommandsTest : public ::testing::Test {
 protected:
  EntryCommandsTest() {
    // The document writes unsaved changes when it goes; keep them out of the working folder.
    doc.SetFileName(QDir(folder.path()).filePath(QStringLiteral("test.kvl")).toStdString());
    doc.SetClipboard(&clipboard);
    window = new MainWindow(&doc, settings);
    commands = window->findChild<EntryCommands*>();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }

  ~EntryCommandsTest() override {
    FreeApplicationForms();  // entry dialogs are bound to this document
    delete window;
  }

  // Gives the focus to a control of the window the way a click would.
  void Focus(QWidget* control) {
    control->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
  }

  // The dialog the next modal question shows runs action and closes with its result.
  template <class Dialog, class Action>
  void AnswerWith(Action action) {
    prompts.AnswerDialog([action](QDialog& shown) {
      auto* dialog = dynamic_cast<Dialog*>(&shown);
      EXPECT_NE(dialog, nullptr) << shown.windowTitle().toStdString();
      if (!dialog) return static_cast<int>(QDialog::Rejected);
      action(*dialog);
      return dialog->result();
    });
  }

  ScriptedPrompts prompts;
  QTemporaryDir folder;
  KeptClipboard clipboard;
  Settings settings;
  VaultDocument doc;
  MainWindow* window = nullptr;
  EntryCommands* commands = nullptr;
};

}  // namespace kelvane::test

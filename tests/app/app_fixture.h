#pragma once
// The tray program put together as RunProgram does, without its message loop and with a tray that
// only records: a vault document with its services, the main-window host and the tray form, in a
// scratch folder that is also the current folder and the configuration folder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/document_services.h"
#include "app/main_window_host.h"
#include "app/program.h"
#include "app/recovery_writer.h"
#include "browser/web_browser.h"
#include "manual_timers.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "shell/tray_form.h"
#include "ui/prompts/password_form.h"
#include "storage/vault_document.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/vault_file_watcher.h"
#include "vault_builder.h"

namespace kelvane::test {

class RecordingTray final : public TrayService {
 public:
  void Add() override { ++added; }
  void Modify(const QString&, const QIcon&) override {}
  void Remove() override { ++removed; }
  bool Available() const override { return available; }
  int added = 0;
  int removed = 0;
  bool available = true;
};

// A dialog action for the master-password questions: types each text in turn and presses OK,
// then closes with the dialog's result (Accepted, or Abort after the last refused try).
inline std::function<int(QDialog&)> TypePasswords(std::vector<QString> texts) {
  return [texts](QDialog& dialog) {
    auto& form = static_cast<PasswordForm&>(dialog);
    for (const QString& text : texts) {
      form.passwordEdit->setText(text);
      if (form.confirmEdit->isVisible()) form.confirmEdit->setText(text);
      form.okButton->click();
      if (dialog.result() != 0) break;
    }
    return dialog.result();
  };
}

// The Description of each row the entries show, in their order.
inline std::vector<std::string> Descriptions(ClientDataSet& entries) {
  std::vector<std::string> out;
  const DataField& description = entries.FieldByName("Description");
  for (int p = 0; p < entries.RecordCount(); ++p) out.emplace_back(entries.ValueAt(p, description.Index()).AsText());
  return out;
}

inline std::function<int(QDialog&)> CancelDialog() {
  return [](QDialog&) { return int(QDialog::Rejected); };
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(scratch_.path());
    qputenv("KELVANE_CONFIG_HOME", Path("config").toUtf8());
  }

  void TearDown() override {
    EndProgram();
    QDir::setCurrent(previousFolder_);
  }

  QString Path(const QString& name) const { return QDir(scratch_.path()).filePath(name); }
  QString SettingsFile() const { return Path("config/settings.conf"); }

  // Writes a vault with one password entry and the given master password; returns its path. It is in
  // the compatible format, and the program started by StartProgram does not offer to seal it: the
  // tests that use it are about other questions (sealed_vault_ui_test.cpp asks that one).
  QString MakeVault(const QString& name, const std::string& masterPassword) {
    const QString path = Path(name);
    WriteVaultFile(path.toStdString(), masterPassword, [](VaultDocument& vault) {
      AddRow(vault.passwordEntries, {{"Description", "Mail"}, {"Account", "me"}});
    });
    if (!masterPassword.empty()) notOfferedSealing_.append(QFileInfo(path).canonicalFilePath());
    return path;
  }

  // The settings file as the previous run left it.
  void WriteSettings(const QString& text) {
    QDir().mkpath(Path("config"));
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }

  QString ReadSettings() const {
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  void StartProgram(const QStringList& arguments = {}) {
    document_ = std::make_unique<VaultDocument>();
    services_ = std::make_unique<DocumentServices>(*document_, nullptr);
    host_ = std::make_unique<MainWindowHost>(*document_, settings_, timers_);
    auto tray = std::make_unique<RecordingTray>();
    trayService_ = tray.get();
    tray_ = new TrayForm(*document_, settings_, *host_, arguments, std::move(tray));
    AdoptForm(tray_);
    host_->SetTray(tray_);
    ShowUnsavedChanges(services_->Recovery(), *host_, tray_);
    for (const QString& file : notOfferedSealing_)
      if (!settings_.NoSealOfferFiles.contains(file)) settings_.NoSealOfferFiles.append(file);
  }

  // Program end in its order; the document writes what is unsaved.
  void EndProgram() {
    if (!document_) return;
    if (tray_) tray_->ProgramEnding();
    FreeApplicationForms();
    tray_ = nullptr;
    document_.reset();
    host_.reset();
    services_.reset();
  }

  MainWindow* Window() const { return FindForm<MainWindow>(); }
  FileCommands& Commands() const { return *host_->Files(); }

  // Opens the main window through the tray and checks that it shows.
  void OpenWindow() {
    ASSERT_TRUE(tray_->pmnTrayOpenClick());
    ASSERT_NE(Window(), nullptr);
    ASSERT_TRUE(Window()->isVisible());
  }

  // The watch on the vault's file: waits for the file system's events of a change to schedule a
  // look, which is due within the settling time and not with the next poll (tests move the clock
  // far less than a poll), and lets it come.
  void LookAfterFileEvents() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers_.NextDue() <= VaultFileWatcher::kSettleInterval; }, 5000))
        << "no file system event";
    timers_.Advance(VaultFileWatcher::kSettleInterval);
  }

  ScriptedPrompts prompts_;
  QTemporaryDir scratch_;
  QString previousFolder_;
  Settings settings_;
  // The program's own timers (the watch on the vault's file) run when a test moves this clock.
  ManualTimers timers_;
  std::unique_ptr<VaultDocument> document_;
  std::unique_ptr<DocumentServices> services_;
  std::unique_ptr<MainWindowHost> host_;
  TrayForm* tray_ = nullptr;
  RecordingTray* trayService_ = nullptr;
  QStringList notOfferedSealing_;
};

}  // namespace kelvane::test

// The tray program as RunProgram joins it, driven through its widgets and keys, to be killed in the
// middle of its work: it opens the vault given (typing its master password), adds the entry
// "Posted" with the entry dialog and OK, then starts the entry "Typed" in a second dialog and, with
// that dialog still open, prints "typing" and waits for its end. The recovery file is written by
// the program itself meanwhile; the test that starts this one waits for it and sends SIGKILL.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/document_services.h"
#include "app/main_window_host.h"
#include "app/program.h"
#include "app/recovery_writer.h"
#include "platform/timer_source.h"
#include "browser/web_browser.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "shell/tray_form.h"
#include "storage/vault_document.h"
#include "ui/main/entry_dialog.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/main_window.h"
#include "ui/prompts/password_form.h"

namespace {

class SilentTray final : public kelvane::TrayService {
 public:
  void Add() override {}
  void Modify(const QString&, const QIcon&) override {}
  void Remove() override {}
  bool Available() const override { return true; }
};

void TypeEntry(QDialog& dialog, const QString& description) {
  QTest::keyClicks(static_cast<kelvane::PasswordEntryDialog&>(dialog).descriptionEdit, description);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: recovery_session VAULT PASSWORD\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvane"));
  app.setQuitOnLastWindowClosed(false);
  test::ScriptedPrompts prompts;

  Settings settings;
  auto document = std::make_unique<VaultDocument>();
  DocumentServices services(*document, nullptr);
  MainWindowHost host(*document, settings, QtTimers());
  QPointer<TrayForm> tray = new TrayForm(*document, settings, host, {}, std::make_unique<SilentTray>());
  AdoptForm(tray);
  host.SetTray(tray);
  ShowUnsavedChanges(services.Recovery(), host, tray);
  // A run that ends before it is killed ends as the program does: the windows, then the document.
  struct ProgramEnd {
    std::unique_ptr<VaultDocument>& document;
    ~ProgramEnd() {
      FreeApplicationForms();
      document->NewVault();  // nothing to write
      document.reset();
    }
  } end{document};

  document->SetFileName(argv[1]);
  const QString password = QString::fromUtf8(argv[2]);
  prompts.AnswerDialog([password](QDialog& dialog) {
    auto& form = static_cast<PasswordForm&>(dialog);
    form.passwordEdit->setText(password);
    form.okButton->click();
    return dialog.result();
  });
  if (!tray->pmnTrayOpenClick()) return 3;
  MainWindow* window = FindForm<MainWindow>();
  if (!window) return 4;

  prompts.AnswerDialog([](QDialog& dialog) {
    TypeEntry(dialog, QStringLiteral("Posted"));
    QTest::keyClick(static_cast<PasswordEntryDialog&>(dialog).descriptionEdit, Qt::Key_Return);
    return dialog.result();
  });
  window->newPasswordEntryAction->trigger();
  prompts.AnswerDialog([](QDialog& dialog) {
    TypeEntry(dialog, QStringLiteral("Typed"));
    std::printf("typing\n");
    std::fflush(stdout);
    QEventLoop().exec();  // until killed
    return dialog.result();
  });
  window->newPasswordEntryAction->trigger();
  return 5;
}

/*
 * Connects the main window's printing, password generator, help and About actions to their
 * handlers. One object made by BindPresentationCommands holds the handlers and the printing flag,
 * and lives as a child of the window. The handlers pass their work to RunCommand together with the
 * window, while the help contents open straight from the signal.
 */
#include "ui/main/presentation_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QObject>

#include "reports/print_listing.h"
#include "ui/common/about_box.h"
#include "ui/common/context_help.h"
#include "ui/common/help_bitmaps.h"
#include "ui/common/help_viewer.h"
#include "ui/main/command_prompts.h"
#include "ui/main/main_window.h"
#include "ui/main/password_generator_dialog.h"
#include "ui/main/tool_bar_images.h"

namespace kelvane {
namespace {

class PresentationCommands final : public QObject {
 public:
  // The window becomes the QObject parent, so the connections and printing_ last until it is
  // destroyed. Both arguments are kept as references: document has to outlive the last action that
  // can fire.
  PresentationCommands(MainWindow& window, VaultDocument& document)
      : QObject(&window), w_(window), document_(document) {
    for (QAction* item : {w_.printPasswordsAction, w_.printPopupPasswordsAction, w_.passwordPrintAction})
      connect(item, &QAction::triggered, this, [this] { MenuPrintPasswords(); });
    for (QAction* item : {w_.printCardsAction, w_.printPopupCardsAction, w_.cardPrintAction})
      connect(item, &QAction::triggered, this, [this] { MenuPrintCreditCards(); });
    for (QAction* item : {w_.generatePasswordAction, w_.generateTool})
      connect(item, &QAction::triggered, this, [this] { MenuGeneratePassword(); });
    connect(w_.helpContentsAction, &QAction::triggered, this, [] { ShowHelpContents(); });
    connect(w_.createHelpBitmapsAction, &QAction::triggered, this, [this] { MenuMakeBitmaps(); });
    connect(w_.aboutAction, &QAction::triggered, this, [this] { MenuAbout(); });

    InstallContextHelp(&w_);
  }

 private:
  // Passwords and cards hand over the same printing_, so the two listings share one state rather
  // than having one each.
  void MenuPrintPasswords() {
    RunCommand(&w_, [this] { PrintPasswordListing(&w_, printing_, document_); });
  }
  void MenuPrintCreditCards() {
    RunCommand(&w_, [this] { PrintCardListing(&w_, printing_, document_); });
  }
  // The user takes the result with Copy to Clipboard; the outcome is not read.
  void MenuGeneratePassword() {
    RunCommand(&w_, [this] { ShowPasswordGenerator(&w_); });
  }
  void MenuAbout() {
    RunCommand(&w_, [this] { AboutBox(&w_).Execute(); });
  }
  void MenuMakeBitmaps() {
    RunCommand(&w_, [this] {
      // Each pair joins a bitmap name to a ToolBarImage index into toolBarImages, so the enum and
      // the order of the pictures have to change together. Undo, Help and Options have no pair
      // here.
      const std::vector<HelpBitmapTool> tools = {
          {"ToolNew", kImageNew},           {"ToolOpen", kImageOpen},   {"ToolSave", kImageSave},
          {"ToolLock", kImageLock},         {"ToolPrint", kImagePrint}, {"ToolFind", kImageFind},
          {"ToolProperties", kImageProperties}, {"ToolCopy", kImageCopy}, {"ToolDelete", kImageDelete},
          {"ToolBrowse", kImageWebPage},    {"ToolGenerate", kImageGenerate},
      };
      CreateHelpBitmaps(w_.toolBarImages, tools, HelpBitmapFolder(QCoreApplication::applicationDirPath()));
    });
  }

  MainWindow& w_;
  VaultDocument& document_;
  bool printing_ = false;  // a listing is being printed
};

}  // namespace

// The pointer is not kept because the window deletes its child. A second call for the same window
// would connect a second set of handlers, and each action would then run twice.
void BindPresentationCommands(MainWindow& window, VaultDocument& document) {
  new PresentationCommands(window, document);
}

}  // namespace kelvane

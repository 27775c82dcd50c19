#pragma once
// The program's help: HTML pages compiled into the program, shown in one help window that opens the
// contents page or the page of a context number.
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace kelvane {

// Context numbers the program asks help for.
enum HelpContext : int {
  HelpCategoryTree = 5,
  HelpPasswordList = 6,
  HelpGenerator = 8,
  HelpPasswordEntry = 14,
  HelpCardList = 15,
  HelpCardEntry = 16,
  HelpPasswordHealth = 30,
};

QUrl HelpContentsUrl();
// The page of a context number; empty for a number without a page.
QUrl HelpTopicUrl(int context);

class HelpViewer : public QWidget {
  Q_OBJECT
 public:
  explicit HelpViewer(QWidget* parent = nullptr);

  void ShowContents();
  // Shows the page of context; a number without a page shows a short note and a link to the contents.
  void ShowTopic(int context);
  QTextBrowser* Browser() const { return browser_; }

 private:
  void Present();
  QTextBrowser* browser_;
};

// The program's help window, created on first use. While a modal dialog is open the window belongs
// to it, so that it takes input like the dialog does.
HelpViewer& HelpWindow();
void ShowHelpContents();
void ShowHelpTopic(int context);

}  // namespace kelvane

#pragma once
// The "Password Health" dialog (Edit > Password Health...): the vault's reused, weak and old
// passwords as a tree, each entry named by description and category. The analysis runs on a
// worker thread each time the dialog is shown, since its strength estimates take a tenth of a
// millisecond or more per password; a double click on an entry (or Enter, or Open) selects it in
// the main window and opens its properties there, then the analysis runs again.
#include <stop_token>
#include <thread>

#include <QDialog>

#include "health/password_health.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvane {

class MainWindow;
class VaultDocument;

class PasswordHealthDialog : public QDialog {
  Q_OBJECT

 public:
  PasswordHealthDialog(MainWindow& window, VaultDocument& document);
  ~PasswordHealthDialog() override;

  // Starts the analysis anew; the summary says it runs until the findings show.
  void Refresh();
  bool IsChecking() const { return checking_; }

  QLabel* summaryLabel;
  QTreeWidget* findingsTree;
  QPushButton* openButton;
  QPushButton* refreshButton;
  QPushButton* closeButton;
  QPushButton* helpButton;

 signals:
  // The findings of the latest analysis show.
  void FindingsShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowFindings(const PasswordHealth& health);
  void OpenEntry(QTreeWidgetItem* item);
  void StopChecking();

  MainWindow& window_;
  VaultDocument& document_;
  std::jthread worker_;
  unsigned run_ = 0;  // the analysis whose findings are awaited; older ones are dropped
  bool checking_ = false;
};

}  // namespace kelvane

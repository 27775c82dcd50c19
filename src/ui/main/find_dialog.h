#pragma once
// FindDialog: the main window's modeless find dialog. A text to find and "Match case" (ticked at
// creation); the search always runs downwards, and there is no whole-word choice. "Find Next"
// asks the owner to search; the dialog stays open after a search. Each showing puts the focus in
// the text box with its text selected.
#include <string>

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kelvane {

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindDialog(QWidget* parent = nullptr);

  QLineEdit* findTextEdit;
  QCheckBox* matchCaseCheckBox;
  QPushButton* findNextButton;
  QPushButton* cancelButton;

  QString FindText() const;
  bool MatchCase() const;

 signals:
  void FindNext();
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};

}  // namespace kelvane

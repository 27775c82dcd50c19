#pragma once
// What the two entry dialogs share: a "General" page of edit boxes bound to the current row of
// their table and a "Notes" page, OK and Cancel, and the rules for keeping or dropping the row.
//
// Each showing starts on "General" with the table in edit state (an empty table starts a new
// row) and the focus on the first box. Cancel and Esc drop the pending edit or new row; every
// other way of closing (OK, Enter, the title-bar close button) posts it. A row that cannot be
// posted (a text that is not a date, a refusal of the table) is reported and the dialog stays
// open on it. Up and Down move between the General page's boxes, wrapping at both ends.
#include <vector>

#include <QDialog>

class QGridLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;

class QHBoxLayout;

namespace kelvane {

class ClientDataSet;
class DataSetSource;
class FieldEdit;
class FieldMemo;
class SecretReveal;
struct Settings;

class EntryDialog : public QDialog {
  Q_OBJECT

 public:
  QTabWidget* entryPages;
  QWidget* generalPage;
  QWidget* notesPage;
  QWidget* notesPanel;
  FieldMemo* notesMemo;
  QPushButton* okButton;
  QPushButton* cancelButton;

  DataSetSource& DataSource() const { return source_; }
  ClientDataSet* DataSet() const;

  void FormShow();
  // Drops the pending edit or new row.
  void CancelButtonClick();
  // Posts a pending edit or new row, with what the boxes hold; throws when it cannot.
  void FormClose();
  // Up and Down in a General page box; true when the key was used.
  bool BoxKeyDown(FieldEdit* box, QKeyEvent* event);

  void reject() override;
  void done(int result) override;

 protected:
  // settings: the program's; ShowPasswords says at each showing whether secret boxes show their text.
  EntryDialog(DataSetSource& source, const Settings& settings, const QString& caption, int helpContext,
              QWidget* parent);

  // A labelled box for field on the General page at (row, column) of its grid, spanning
  // columnSpan columns, at least width pixels wide; boxes join the focus order as they are added.
  FieldEdit* AddBox(int row, int column, int columnSpan, const char* name, const char* field,
                  const QString& caption, int width);
  // Closes the General page's grid and sets the focus order: OK, Cancel, the page control, then
  // the boxes.
  void FinishPages();
  // Lets a control other than a box sit between two boxes in the focus order.
  void InsertInFocusOrder(QWidget* after, QWidget* control);
  // Masks a password or PIN box as ShowPasswords says, with an eye button that shows it while held
  // (secret_reveal.h); rightReserve: pixels at the box's right end that another button takes.
  SecretReveal* MaskSecret(FieldEdit* box, int rightReserve = 0);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildNotesPage(DataSetSource& source);
  QHBoxLayout* BuildButtons();
  void BoxExited(FieldEdit* box);
  void UpdateRecord();

  DataSetSource& source_;
  const Settings& settings_;
  std::vector<SecretReveal*> secrets_;
  QGridLayout* generalGrid_;
  std::vector<FieldEdit*> boxes_;
  bool titleBarClose_ = false;
};

}  // namespace kelvane

#pragma once
// The tool bar's search box: what is typed filters the current list at once (ListSearch). Esc
// empties it; Enter and the Down arrow go on to the list with what it shows.
#include <QLineEdit>

namespace kelvane {

class SearchBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit SearchBox(QWidget* parent = nullptr);

 signals:
  // Enter, Down, or Esc on an empty box: the user is done searching and goes on to the list.
  void Done();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvane

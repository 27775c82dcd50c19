#pragma once
// Shortcut keys of the main window's menus, looked up the way the window's users expect:
// - while a control that has a popup menu has the focus, that popup's items are searched before
//   the main menu's, so Ins, Del, F2 and Ctrl+P act through the focused control (attach the popup
//   to the widget that takes the focus);
// - a key found in a menu first announces every menu above its item (QMenu::aboutToShow, where the
//   opening handlers are bound) and then triggers the item only if it is still enabled; a key whose
//   item is disabled is used up all the same;
// - items that are hidden still act;
// - a text box named with KeepEditingKeys keeps the keys it edits with (Del, Ctrl+Z, Ctrl+C ...)
//   from the menus while it has the focus.
// The menus' own QAction shortcuts are shown in the menus but never fire by themselves.
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kelvane {

class MenuShortcuts final : public QObject {
  Q_OBJECT

 public:
  // Handles the keys typed in window's widgets; installs itself as an application event filter.
  MenuShortcuts(QWidget* window, QMenuBar* mainMenu);
  ~MenuShortcuts() override;

  void Attach(QWidget* control, QMenu* popup);
  void KeepEditingKeys(QWidget* textBox);
  // Only these items act by their keys (none empty: all do); the locked window's Close, Exit, Lock.
  void LimitTo(QList<QAction*> items) { limitedTo_ = std::move(items); }

  // The item the key selects with focus on focused, and the menus above it (outermost first).
  QAction* Lookup(const QWidget* focused, const QKeySequence& key, QList<QMenu*>& menus) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QMenuBar* mainMenu_;
  QHash<const QWidget*, QPointer<QMenu>> popups_;
  QList<QPointer<QWidget>> textBoxes_;
  QList<QAction*> limitedTo_;
  int swallowKey_ = 0;  // the KeyPress that follows a key we acted on must not reach the control
};

}  // namespace kelvane

#include "ui/main/menu_shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace kelvane {
namespace {

QAction* FindIn(const QList<QAction*>& actions, const QKeySequence& key, QList<QMenu*>& menus) {
  for (QAction* action : actions) {
    if (QMenu* sub = action->menu()) {
      menus.append(sub);
      if (QAction* found = FindIn(sub->actions(), key, menus)) return found;
      menus.removeLast();
    } else if (!action->isSeparator() && action->shortcuts().contains(key)) {
      return action;
    }
  }
  return nullptr;
}

QKeySequence KeyOf(const QKeyEvent* event) {
  const QKeyCombination typed = event->keyCombination();
  return QKeySequence(QKeyCombination(typed.keyboardModifiers() & ~Qt::KeypadModifier, typed.key()));
}

}  // namespace

MenuShortcuts::MenuShortcuts(QWidget* window, QMenuBar* mainMenu)
    : QObject(window), window_(window), mainMenu_(mainMenu) {
  qApp->installEventFilter(this);
}

MenuShortcuts::~MenuShortcuts() { qApp->removeEventFilter(this); }

void MenuShortcuts::Attach(QWidget* control, QMenu* popup) { popups_.insert(control, popup); }

void MenuShortcuts::KeepEditingKeys(QWidget* textBox) { textBoxes_.append(textBox); }

QAction* MenuShortcuts::Lookup(const QWidget* focused, const QKeySequence& key, QList<QMenu*>& menus) const {
  menus.clear();
  // The focused control itself only: an editor inside the tree (a category being renamed) must keep
  // Del, F2 and the clipboard keys for its text.
  if (QMenu* popup = popups_.value(focused)) {
    menus.append(popup);
    if (QAction* found = FindIn(popup->actions(), key, menus)) return found;
    menus.clear();
  }
  return FindIn(mainMenu_->actions(), key, menus);
}

bool MenuShortcuts::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyPress) {
    if (swallowKey_ == 0 || key->key() != swallowKey_) return false;
    swallowKey_ = 0;
    return true;
  }
  QWidget* focused = QApplication::focusWidget();
  if (focused && widget != focused) return false;  // seen already where it started
  if (focused && textBoxes_.contains(focused)) {
    // The text box is asked first, as Qt would ask it: a key it wants goes on to it alone.
    QKeyEvent asked(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                    static_cast<ushort>(key->count()));
    asked.ignore();
    static_cast<QObject*>(focused)->event(&asked);
    if (asked.isAccepted()) return false;
  }
  QList<QMenu*> menus;
  QAction* item = Lookup(focused ? focused : widget, KeyOf(key), menus);
  if (!item || (!limitedTo_.isEmpty() && !limitedTo_.contains(item))) return false;
  // Taking the override keeps Qt's shortcut map out; the key press that follows is ours too.
  event->accept();
  swallowKey_ = key->key();
  QPointer<QAction> guard(item);
  for (QMenu* menu : menus) emit menu->aboutToShow();
  if (!guard) return true;
  // Qt disables whatever it hides; a hidden item acts on its own enabled state, so it is shown
  // for as long as that state is read and the item runs.
  const bool hidden = !guard->isVisible();
  if (hidden) guard->setVisible(true);
  if (guard->isEnabled()) guard->trigger();
  if (hidden && guard) guard->setVisible(false);
  return true;
}

}  // namespace kelvane

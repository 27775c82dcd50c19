#pragma once
// F1 help by context number: a control's own number, else that of the nearest enclosing control or
// window that has one.
class QWidget;

namespace kelvane {

void SetHelpContext(QWidget* widget, int context);
// The context that applies to widget: its own, else its nearest ancestor's within its window; 0 if none.
int HelpContextOf(const QWidget* widget);

// F1 in window shows the help topic of the focused control's context (nothing when it has none).
// With titleBarButton the window also carries the title-bar help button, and a click made after it
// shows the topic of the clicked control.
void InstallContextHelp(QWidget* window, bool titleBarButton = false);

}  // namespace kelvane

/*
 * Turns F1 and What's This clicks into help topics. A context number is stored on a widget as a
 * dynamic property; the lookup climbs from a widget to its window and passes the first nonzero
 * number to the help viewer. InstallContextHelp sets up both triggers, and the window owns the
 * shortcut and the event filter.
 */
#include "ui/common/context_help.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QVariant>
#include <QWhatsThis>
#include <QWidget>

#include "ui/common/help_viewer.h"

namespace kelvane {
namespace {

constexpr const char* kContextProperty = "helpContext";

void ShowContextOf(const QWidget* widget) {
  if (int context = HelpContextOf(widget)) ShowHelpTopic(context);
}

// Catches the click that follows the title-bar help button in one window.
class WhatsThisClick final : public QObject {
 public:
  explicit WhatsThisClick(QWidget* window) : QObject(window), window_(window) {
    // The event goes to whichever control was clicked, so the filter watches the whole application
    // and eventFilter picks out its own window.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::WhatsThis || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    QWhatsThis::leaveWhatsThisMode();
    ShowContextOf(widget);
    event->accept();
    return true;
  }

 private:
  QWidget* window_;
};

}  // namespace

void SetHelpContext(QWidget* widget, int context) { widget->setProperty(kContextProperty, context); }

int HelpContextOf(const QWidget* widget) {
  // The window itself is still examined, but not its parent. An unset property reads as 0, so 0
  // cannot serve as a context number.
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (int context = w->property(kContextProperty).toInt()) return context;
  }
  return 0;
}

void InstallContextHelp(QWidget* window, bool titleBarButton) {
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
  f1->setContext(Qt::WindowShortcut);
  QObject::connect(f1, &QShortcut::activated, window, [window] {
    // With the focus elsewhere or nowhere, the window's own number applies.
    QWidget* focus = QApplication::focusWidget();
    ShowContextOf(focus && focus->window() == window ? focus : window);
  });
  if (titleBarButton) {
    window->setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    new WhatsThisClick(window);
  }
}

}  // namespace kelvane

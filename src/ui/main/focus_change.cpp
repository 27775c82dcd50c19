/*
 * Sorts focus losses by Qt's reason: popup, window activation and menu bar are temporary, other
 * reasons final.
 */
#include "ui/main/focus_change.h"

#include <QFocusEvent>

namespace kelvane {

bool LeavesForAnotherControl(const QFocusEvent& event) {
  switch (event.reason()) {
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::MenuBarFocusReason:
      return false;
    default:
      return true;
  }
}

}  // namespace kelvane

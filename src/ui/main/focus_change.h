#pragma once
// Which focus changes take the focus away from a control of the main window.
class QFocusEvent;

namespace kelvane {

// True when the focus went to another control of the same window; false when it only went to a
// menu, the menu bar, a dialog or another window, from which it comes back to the same control.
bool LeavesForAnotherControl(const QFocusEvent& event);

}  // namespace kelvane

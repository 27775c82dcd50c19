#pragma once
// The main window's commands that open other parts of the program: the printed listings, the password
// generator, help, Create Help Bitmaps and the About box; and the help contexts of its controls.
namespace kelvane {

class TfrmMain;

// Binds the commands to the window's items; the state they keep (FPrinting) lives with the window.
void BindPresentationCommands(TfrmMain& window);

}  // namespace kelvane

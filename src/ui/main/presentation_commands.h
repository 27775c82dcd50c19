#pragma once
// The main window's commands that open other parts of the program: the printed listings, the password
// generator, help, Create Help Bitmaps and the About box; and the help contexts of its controls.
namespace kelvane {

class MainWindow;
class VaultDocument;

// Binds the commands to the window's items; the listings print document. The state they keep (a
// listing being printed) lives with the window.
void BindPresentationCommands(MainWindow& window, VaultDocument& document);

}  // namespace kelvane

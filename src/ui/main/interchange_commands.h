#pragma once
// File > Import... and File > Export...: other password keepers' files into the vault, and the
// vault out for them (interchange/). The items go into the File menu after Save As.
namespace kelvane {

class MainWindow;
class VaultDocument;

void BindInterchangeCommands(MainWindow& window, VaultDocument& document);

}  // namespace kelvane

#pragma once
// The offer to seal a vault whose file is in the compatible format although it has a master
// password: made after each read of such a file until the user seals it or says not to ask again
// for that file (remembered in the settings, never in the vault file).
class QWidget;

namespace kelvane {

class VaultDocument;
struct Settings;

// Asks, when document's file is compatible, has a master password and is not among the files
// settings say not to ask about, whether to seal it, saying what the compatible format leaves
// open. Yes saves the vault sealed at once (a failed save is reported, and the next save seals);
// No asks again at the next read; No with "Don't ask again for this file" adds the file's
// canonical path to settings.NoSealOfferFiles.
void OfferToSeal(QWidget* parent, VaultDocument& document, Settings& settings);

}  // namespace kelvane

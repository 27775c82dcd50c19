#pragma once
// The user's configuration folder of the program. Tests redirect it with KELVANE_CONFIG_HOME so
// that they never touch the real one.
#include <string>

namespace kelvane {

// $KELVANE_CONFIG_HOME when set, else $XDG_CONFIG_HOME/Orvesta/Kelvane, else
// ~/.config/Orvesta/Kelvane. The folder is not created.
std::string ConfigFolder();

}  // namespace kelvane

#pragma once
// The user's configuration folders: the base folder of every program's configuration, and the
// program's own below it. Tests redirect the program's with KELVANE_CONFIG_HOME so that they
// never touch the real one.
#include <string>

namespace kelvane {

// $XDG_CONFIG_HOME when it is an absolute path (a relative one is invalid and ignored, as the
// base directory rules say), else ~/.config.
std::string UserConfigHome();

// $KELVANE_CONFIG_HOME when set, else $XDG_CONFIG_HOME/Orvesta/Kelvane, else
// ~/.config/Orvesta/Kelvane. The folder is not created.
std::string ConfigFolder();

}  // namespace kelvane

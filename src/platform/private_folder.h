#pragma once
// The user's private folder for the program's local sockets (the one-program socket and the
// browser link). Qt-free: the browser's native-messaging host uses it too.
#include <string>

namespace kelvane {

// $XDG_RUNTIME_DIR/kelvane, or kelvane-<uid> in $TMPDIR (default /tmp) without a runtime folder.
// The folder is created with mode 0700 and used only when it is a real folder (not a link) owned
// by this user; a mode open to others is closed first. When another user holds the name (a squat)
// it is reported on standard error and never used: the next of <name>.1 to <name>.9 that is ours
// is taken instead, in the same order by every program of this user so that they still meet,
// and past those a new folder with a random name. Throws kelvane::Exception when no folder can
// be had.
std::string PrivateSocketFolder();

}  // namespace kelvane

#pragma once
// The user's private folder for the program's local sockets (the one-program socket and the
// browser link). Qt-free: the browser's native-messaging host uses it too.
#include <cstddef>
#include <string>

namespace kelvane {

// The longest file name of a socket in the folder (a browser link instance: 32 characters and
// ".sock"); the folder's path leaves room for it in a socket address.
inline constexpr std::size_t kMaxSocketFileName = 37;

// $XDG_RUNTIME_DIR/kelvane; without a runtime folder, kelvane/sockets-<host> in the user's cache
// folder ($XDG_CACHE_HOME, default ~/.cache), and never a folder that other users can write in
// such as /tmp, where one of them could take the name first. The same path for every program
// of this user, so that they meet. The host name keeps machines that share a home apart.
// The folder (and any missing parent in the cache folder) is made with mode 0700. Throws
// kelvane::Exception naming the folder when it cannot be made, when it is not a real folder
// owned by this user and closed to others, or when its path is too long for a socket address
// with a name of kMaxSocketFileName (then XDG_RUNTIME_DIR or XDG_CACHE_HOME can name a shorter
// one).
std::string PrivateSocketFolder();

}  // namespace kelvane

#pragma once
// The browsers the link knows, the word each one puts in its window titles, and the name of
// the link service each one answers on. Qt-free: the native-messaging host uses it too.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

enum BrowserKind : std::uint8_t {
  bkNone = 0,
  bkNetscape = 1,
  bkExplorer = 2,
  bkChromium = 3,
  bkChrome = 4,
  bkFirefox = 5,
};

// The word that a window title of the browser contains; empty for bkNone, which matches nothing.
std::string_view WindowTitleWords(BrowserKind kind);

// The kind of browser a program path names, by its lower-case form: "iexplore.exe",
// "netscape.exe", "chromium", "chrome", "firefox", tested in that order; bkNone otherwise.
BrowserKind KindOfProgram(std::string_view program_path);

// The link service that a browser of this kind answers on ("chromium", "chrome", "firefox");
// empty for the kinds that name their service otherwise.
std::string_view LinkServiceName(BrowserKind kind);

}  // namespace kelvane

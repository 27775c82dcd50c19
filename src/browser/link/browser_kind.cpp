/*
 * Answers three questions by fixed tables: which words a browser's window titles hold, which kind
 * a program path names, and which link service a kind answers on. The functions share no state; a
 * caller gets a kind from KindOfProgram and hands it to the other two.
 */
#include "browser/link/browser_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kelvane {

std::string_view WindowTitleWords(BrowserKind kind) {
  switch (kind) {
    case bkNetscape: return "Netscape";
    case bkExplorer: return "Microsoft Internet Explorer";
    case bkChromium: return "Chromium";
    case bkChrome: return "Google Chrome";
    case bkFirefox: return "Mozilla Firefox";
    case bkNone: break;
  }
  return {};
}

BrowserKind KindOfProgram(std::string_view program_path) {
  std::string lower(program_path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "chromium" before "chrome": a path that holds both (a packaged Chromium whose binary is
  // called chrome) is Chromium.
  static constexpr std::array<std::pair<std::string_view, BrowserKind>, 5> kPrograms{{
      {"iexplore.exe", bkExplorer},
      {"netscape.exe", bkNetscape},
      {"chromium", bkChromium},
      {"chrome", bkChrome},
      {"firefox", bkFirefox},
  }};
  // The first hit wins and the whole path is searched, folders included:
  // "/opt/google/chrome/google-chrome" misses three words and stops at "chrome".
  for (const auto& [word, kind] : kPrograms) {
    if (lower.find(word) != std::string::npos) return kind;
  }
  return bkNone;
}

std::string_view LinkServiceName(BrowserKind kind) {
  switch (kind) {
    case bkChromium: return "chromium";
    case bkChrome: return "chrome";
    case bkFirefox: return "firefox";
    // Netscape and Explorer land here as well as bkNone.
    default: return {};
  }
}

}  // namespace kelvane

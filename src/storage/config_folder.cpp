/*
 * Builds folder paths from environment variables, with the user's password entry as the fallback
 * for the home folder; the paths are plain strings and nothing is checked on disk.
 */
#include "storage/config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvane {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one read the same, so callers test just for empty.
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  return home;
}

}  // namespace

std::string UserConfigHome() {
  const std::string base = Environment("XDG_CONFIG_HOME");
  return !base.empty() && base.front() == '/' ? base : HomeFolder() + "/.config";
}

std::string ConfigFolder() {
  if (std::string redirected = Environment("KELVANE_CONFIG_HOME"); !redirected.empty()) {
    return redirected;
  }
  return UserConfigHome() + "/Orvesta/Kelvane";
}

}  // namespace kelvane

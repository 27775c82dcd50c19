/*
 * Builds instance names and finds them again by listing the socket folder. A listed name shows
 * only that a socket file exists, so a caller must still connect to learn whether its host lives.
 */
#include "browser/link/link_instances.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace kelvane::link {

std::string InstanceName(std::string_view service, pid_t pid) {
  return std::string(service) + "-" + std::to_string(pid);
}

std::vector<std::string> InstanceNames(const std::string& folder, std::string_view service) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  const std::string prefix = std::string(service) + "-";
  constexpr std::string_view kSuffix = ".sock";
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // The strict size test demands at least one character between prefix and suffix:
    // "chromium-.sock" has 14, exactly 9 + 5, and is passed over.
    if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string_view pid = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    if (std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      names.emplace_back(name.substr(0, name.size() - kSuffix.size()));
    }
  }
  // Sorted as text, so "chromium-10" precedes "chromium-9".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvane::link

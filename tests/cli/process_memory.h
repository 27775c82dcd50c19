#pragma once
// Looks for texts in the memory of a running process, through /proc/PID/maps and /proc/PID/mem
// (root, or a tracer's rights, for a program that made itself undumpable).
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane::testing {

// The pids whose parent is parent and whose program name is name.
inline std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; the name may hold blanks and parentheses, so from the last ')'.
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.substr(open + 1, close - open - 1) == name) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// The number of the system call pid is blocked in, or nullopt when it runs or cannot be read.
inline std::optional<long> BlockedInSystemCall(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(syscall >> number) || number < 0) return std::nullopt;
  return number;
}

// The text as UTF-16LE, as Qt keeps it.
inline std::string Utf16Of(const std::string& latin) {
  std::string wide;
  for (char c : latin) wide += std::string{c, '\0'};
  return wide;
}

struct MemoryScan {
  std::string failure;              // why the memory could not be read; empty when it was
  std::vector<std::string> found;   // the needles found, with where ("needle in [heap]")
};

// Reads every readable mapping of pid once and reports which needles (and their UTF-16 forms)
// occur anywhere in it.
inline MemoryScan ScanMemory(pid_t pid, const std::vector<std::string>& needles) {
  MemoryScan scan;
  const std::string base = "/proc/" + std::to_string(pid);
  const int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    scan.failure = "cannot open " + base + "/mem: " + std::strerror(errno);
    return scan;
  }
  std::ifstream maps(base + "/maps");
  std::vector<std::string> forms;
  for (const std::string& needle : needles) forms.insert(forms.end(), {needle, Utf16Of(needle)});
  int regionsRead = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (permissions.empty() || permissions[0] != 'r' || path == "[vvar]" || path == "[vsyscall]") continue;
    const std::size_t dash = range.find('-');
    const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
    std::string bytes(end - start, '\0');
    const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (n <= 0) continue;
    ++regionsRead;
    bytes.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (bytes.find(forms[i]) == std::string::npos) continue;
      scan.found.push_back(needles[i / 2] + (i % 2 ? " (UTF-16)" : "") + " in " + (path.empty() ? range : path));
    }
  }
  ::close(mem);
  if (regionsRead == 0) scan.failure = "no mapping of " + std::to_string(pid) + " could be read";
  return scan;
}

}  // namespace kelvane::testing

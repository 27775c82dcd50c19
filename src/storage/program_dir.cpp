/*
 * Finds the program's folder through the /proc link to its executable.
 */
#include "storage/program_dir.h"

#include <filesystem>
#include <system_error>

namespace kelvane {

std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link falls back to the current folder; if that fails too, the result is "/".
  std::string dir = ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace kelvane

#include "storage/conflict_copies.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <regex>

#include "storage/errors.h"
#include "storage/safe_file.h"

namespace kelvane {

namespace {

// Each pattern keeps NAME as its first group; the file name must end in ".kvl". The sync engines'
// come first.
constexpr int kSyncEnginePatterns = 3;

std::optional<std::string> OriginalOf(std::string_view fileName, int patternCount) {
  static const std::regex patterns[] = {
      std::regex(R"(^(.+)\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]+\.kvl$)"),
      std::regex(R"(^(.+) \(conflicted copy \d{4}-\d{2}-\d{2} \d{6}\)\.kvl$)"),
      std::regex(R"(^(.+) \([^()/]+'s conflicted copy \d{4}-\d{2}-\d{2}\)\.kvl$)"),
      std::regex(R"(^(.+)\.conflict-\d{4}-\d{2}-\d{2}(-\d+)?\.kvl$)"),
  };
  const auto slash = fileName.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1));
  const std::string name(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  for (int p = 0; p < patternCount; ++p) {
    std::smatch match;
    // The first group is greedy, so one suffix is taken off per call: "/v/a (conflicted copy
    // ...).kvl" gives "/v/a.kvl", and a copy of a copy gives the inner copy's name.
    if (std::regex_match(name, match, patterns[p])) return folder + match[1].str() + ".kvl";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ConflictCopyOriginal(std::string_view fileName) { return OriginalOf(fileName, 4); }

std::optional<std::string> SyncEngineCopyOriginal(std::string_view fileName) {
  return OriginalOf(fileName, kSyncEnginePatterns);
}

std::string SetMergedCopyAside(const std::string& copyName, const std::string& vaultName) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  const std::string backup = BackupName(vaultName);  // the stem with ".~kv"
  const std::string stem = backup.substr(0, backup.size() - 4);
  // The sync engine gave the copy whatever mode it likes; set aside, it is kept like the backup.
  constexpr int kMaxNumber = 1000;
  int error = ::chmod(copyName.c_str(), S_IRUSR | S_IWUSR) == 0 ? EEXIST : errno;
  for (int number = 1; number <= kMaxNumber && error == EEXIST; ++number) {
    std::string target = stem + ".~kv-merged-" + date;
    if (number > 1) target += "-" + std::to_string(number);
    // Never over another file: a taken name moves on to the next number.
    if (::renameat2(AT_FDCWD, copyName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      SyncFolder(FolderOf(target));
      return target;
    }
    error = errno;
  }
  throw EFCreateError("Cannot move the merged copy \"" + copyName + "\" aside. " + std::strerror(error));
}

}  // namespace kelvane

/*
 * Finds or makes a folder for this user by trying a fixed series of names and checking each on
 * disk. MakePrivate creates and checks one candidate and hands back the reason for a refusal;
 * PrivateSocketFolder prints that reason and moves on to the next name. mkdtemp comes last, since
 * another process could not work out its random name.
 */
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/errors.h"

namespace kelvane {

namespace {

constexpr int kAlternatives = 9;

// Empty when path is now a private folder of this user, else why it is not.
std::string MakePrivate(const std::string& path) {
  // EEXIST is no failure yet: the checks below decide whether the existing entry can be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  struct stat st {};
  // lstat looks at the name itself, where stat would follow a link and describe its target.
  if (::lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::getuid()) return "it belongs to user " + std::to_string(st.st_uid);
  // Only this user can have made it so; closing it again is safe.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return std::strerror(errno);
  return {};
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative path is passed over, as it would depend on the working directory.
  return tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

}  // namespace

std::string PrivateSocketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string expected = runtime != nullptr && runtime[0] == '/'
                                   ? std::string(runtime) + "/kelvane"
                                   : TemporaryFolder() + "/kelvane-" + std::to_string(::getuid());
  for (int i = 0; i <= kAlternatives; ++i) {
    // For user 1000 with neither variable set: /tmp/kelvane-1000, then /tmp/kelvane-1000.1 up to
    // .9.
    std::string candidate = i == 0 ? expected : expected + "." + std::to_string(i);
    const std::string why = MakePrivate(candidate);
    if (why.empty()) return candidate;
    std::fprintf(stderr, "kelvane: not using %s for its sockets: %s\n", candidate.c_str(), why.c_str());
  }
  std::string fresh = expected + ".XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) {
    throw Exception("no private folder for Kelvane's sockets could be made beside " + expected + ": " +
                    std::strerror(errno));
  }
  std::fprintf(stderr, "kelvane: using the new folder %s for its sockets\n", fresh.c_str());
  return fresh;
}

}  // namespace kelvane

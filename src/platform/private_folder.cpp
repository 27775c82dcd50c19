#include "platform/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/errors.h"

namespace kelvane {

namespace {

constexpr std::size_t kMaxHostName = 32;
// The path, a slash, the longest name and the address's terminating zero.
constexpr std::size_t kMaxFolderPath = sizeof(sockaddr_un{}.sun_path) - 1 - kMaxSocketFileName - 1;

std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = AbsoluteVariable("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw Exception("no folder for Kelvane's sockets: neither XDG_RUNTIME_DIR nor HOME is set, and user " +
                  std::to_string(::getuid()) + " has no home folder");
}

// The machine's name up to its first dot, in characters that are safe in a file name.
std::string ShortHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  std::string host;
  for (const char* c = name; *c != '\0' && *c != '.' && host.size() < kMaxHostName; ++c) {
    const bool safe = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                      *c == '-' || *c == '_';
    host += safe ? *c : '_';
  }
  return host.empty() ? std::string("localhost") : host;
}

// Makes path with mode 0700 unless it is there; empty when it is there now, else why not.
std::string MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::strerror(errno);
}

void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (const std::string why = MakeFolder(parent); !why.empty()) {
      throw Exception("cannot make the folder " + parent + " for Kelvane's sockets: " + why);
    }
  }
}

// Throws unless path is a real folder of this user that no one else can enter.
void RequirePrivate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    throw Exception("cannot use the folder " + path + " for Kelvane's sockets: " + std::strerror(errno));
  }
  std::string why;
  if (S_ISLNK(st.st_mode)) {
    why = "it is a symbolic link";
  } else if (!S_ISDIR(st.st_mode)) {
    why = "it is not a folder";
  } else if (st.st_uid != ::getuid()) {
    why = "it belongs to user " + std::to_string(st.st_uid);
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("other users can reach it (mode ") + mode + "); chmod 700 it if it is yours to use";
  }
  if (!why.empty()) throw Exception("not using " + path + " for Kelvane's sockets: " + why);
}

}  // namespace

std::string PrivateSocketFolder() {
  const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  std::string folder;
  if (!runtime.empty()) {
    folder = runtime + "/kelvane";
  } else {
    std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
    if (cache.empty()) cache = HomeFolder() + "/.cache";
    folder = cache + "/kelvane/sockets-" + ShortHostName();
  }
  if (folder.size() > kMaxFolderPath) {
    throw Exception("the folder for Kelvane's sockets, " + folder + ", is " + std::to_string(folder.size()) +
                    " bytes long, and a socket's address allows at most " + std::to_string(kMaxFolderPath) +
                    " for it: set XDG_RUNTIME_DIR (or XDG_CACHE_HOME) to a shorter folder");
  }
  if (runtime.empty()) MakeParents(folder);
  if (const std::string why = MakeFolder(folder); !why.empty()) {
    throw Exception("cannot make the folder " + folder + " for Kelvane's sockets: " + why);
  }
  RequirePrivate(folder);
  return folder;
}

}  // namespace kelvane

#pragma once
// Another user of this machine, for the rules about files that other users make in shared
// folders. Acting as someone else needs root: the test programs that use this exit with
// kSkippedWithoutRoot, their ctest SKIP_RETURN_CODE, when run by anyone else.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace kelvane::testing {

inline constexpr int kSkippedWithoutRoot = 77;

// The main of such a test program: its tests when run by root, else kSkippedWithoutRoot.
inline int RunTestsAsRoot(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "skipped: acting as a second user needs root\n");
    return kSkippedWithoutRoot;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// An unprivileged uid (and gid of the same number) that no account of this machine has, so
// nothing on the machine belongs to it but what a test makes.
inline uid_t OtherUser() {
  static const uid_t uid = [] {
    uid_t candidate = 54321;
    while (::getpwuid(candidate) != nullptr || ::getgrgid(candidate) != nullptr) ++candidate;
    return candidate;
  }();
  return uid;
}

// Runs action in a child process as OtherUser (no supplementary groups) and returns its exit
// code; -1 when the child could not become that user or was killed. The child must do no more
// than system calls and plain code: the parent may have threads.
inline int RunAsOtherUser(const std::function<int()>& action) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const uid_t uid = OtherUser();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(126);
    }
    ::_exit(action());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 126) return -1;
  return WEXITSTATUS(status);
}

// Makes a symbolic link named link to target as OtherUser; true when it was made.
inline bool SymlinkAsOtherUser(const std::string& target, const std::string& link) {
  return RunAsOtherUser([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }) == 0;
}

}  // namespace kelvane::testing

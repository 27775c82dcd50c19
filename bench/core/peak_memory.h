#pragma once
// The benchmarks' measuring child: runs a program (stdin from a file when given, stdout to
// /dev/null) and writes its peak resident size in KiB to a report file, so that the peak is the
// program's own, process start and exit included.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kelvane::bench {

// 0 when the program ended with 0 and the report was written.
inline int RunAndReportPeak(const char* report, const char* input, char** program) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (input) ::dup2(::open(input, O_RDONLY), STDIN_FILENO);
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    ::execv(program[0], program);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  FILE* f = std::fopen(report, "w");
  if (!f) return 1;
  std::fprintf(f, "%ld\n", usage.ru_maxrss);
  std::fclose(f);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace kelvane::bench

#pragma once
// Runs the built kelvane-cli with the given stdin and collects its exit code, stdout and stderr.
// The child runs in a session of its own, without a controlling terminal, unless a terminal is
// handed to it.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

struct CliResult {
  int exitCode = -1;  // -1 when a signal ended the program
  int signal = 0;     // the signal that ended it
  std::string out, err;
  bool terminalEchoes = false;  // the terminal's echo after the program ended, when it had one
};

// One run of the program. terminalInput: when set, the child gets a pseudo-terminal as its
// controlling terminal, and the text is typed into it a line at a time, each once the child has
// asked (a prompt ends in ": "); terminalOutput receives what the child wrote to the terminal.
// stdinFromTerminal: stdin is that terminal too, as in an interactive shell. stdoutPath: when set,
// stdout goes to that file (such as /dev/full) instead of a pipe.
struct CliRun {
  std::vector<std::string> args;
  std::string input;
  const std::string* terminalInput = nullptr;
  std::string* terminalOutput = nullptr;
  std::string stdoutPath;
  bool stdinFromTerminal = false;
  const char* program = KELVANE_CLI;  // another program, for the peers the tests compare with
};

inline std::string Slurp(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

inline CliResult RunCli(const CliRun& run) {
  const std::vector<std::string>& args = run.args;
  const std::string& input = run.input;
  const std::string* terminalInput = run.terminalInput;
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) return {};
  int master = -1, slave = -1;
  if (terminalInput && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (slave >= 0) {
      ::ioctl(slave, TIOCSCTTY, 0);
      ::close(master);
    }
    ::dup2(slave >= 0 && run.stdinFromTerminal ? slave : in[0], STDIN_FILENO);
    if (run.stdoutPath.empty()) {
      ::dup2(out[1], STDOUT_FILENO);
    } else {
      const int file = ::open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (file < 0) ::_exit(126);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    }
    ::dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> argv = {const_cast<char*>(run.program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(run.program, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (slave >= 0) ::close(slave);

  // Feed stdin and the terminal from threads, so a child that does not read cannot block us.
  std::thread feeder([&] {
    std::size_t done = 0;
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    ::signal(SIGPIPE, previous);
  });
  std::string terminal;
  std::thread typist;
  if (master >= 0) {
    typist = std::thread([&] {
      // Type one line at a time, each once the child has asked (echo is off only while it reads).
      std::size_t at = 0;
      char buffer[4096];
      while (true) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the child closed the terminal
        terminal.append(buffer, static_cast<std::size_t>(n));
        if (terminal.size() >= 2 && terminal.compare(terminal.size() - 2, 2, ": ") == 0 && at < terminalInput->size()) {
          const std::size_t end = terminalInput->find('\n', at);
          const std::string line = terminalInput->substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
          at += line.size();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (::write(master, line.data(), line.size()) < 0) break;
        }
      }
    });
  }
  CliResult result;
  std::thread errReader([&] { result.err = Slurp(err[0]); });
  result.out = Slurp(out[0]);
  errReader.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (typist.joinable()) typist.join();
  if (master >= 0) {
    // The master reports the modes the program left on the terminal.
    termios modes;
    result.terminalEchoes = ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
    ::close(master);
  }
  ::close(out[0]);
  ::close(err[0]);
  if (run.terminalOutput) *run.terminalOutput = terminal;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string* terminalInput = nullptr, std::string* terminalOutput = nullptr) {
  return RunCli(CliRun{args, input, terminalInput, terminalOutput, {}});
}

}  // namespace kelvane::testing

#include "cli/terminal_input.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "cli/cli_error.h"

namespace kelvane::cli {

namespace {

void StripLineEnd(WipedBytes& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Reads up to a newline from fd, a byte at a time with read(2): no library buffer keeps what
// was read, and nothing past the line is taken from the input. nullopt when the input ends
// before any character.
std::optional<WipedBytes> ReadLine(int fd) {
  WipedBytes line;
  char c = 0;
  bool lineEnd = false;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lineEnd = c == '\n';
    if (lineEnd) break;
    line.push_back(static_cast<std::uint8_t>(c));
  }
  WipeSmallBlock(&c, sizeof c);
  if (line.empty() && !lineEnd) return std::nullopt;
  return line;
}

// While a question is asked without echo, a signal that ends the program (Ctrl-C, Ctrl-\, kill,
// a closed terminal) first gives the terminal its modes back, then ends the program as it would
// have done anyway.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
volatile sig_atomic_t hiddenTerminal = -1;
termios visibleModes;

void RestoreEchoAndEnd(int signal) {
  ::tcsetattr(hiddenTerminal, TCSANOW, &visibleModes);
  const ssize_t ignored = ::write(hiddenTerminal, "\n", 1);  // the program ends either way
  static_cast<void>(ignored);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Echo off on a terminal for the lifetime of the object, and back on at every way out.
class EchoOff {
 public:
  explicit EchoOff(int tty) {
    if (::tcgetattr(tty, &visibleModes) != 0) return;
    hiddenTerminal = tty;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndEnd;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // A signal the program was started to ignore stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &restore, nullptr);
    }
    termios quiet = visibleModes;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(hiddenTerminal, TCSAFLUSH, &visibleModes);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    hiddenTerminal = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
  struct sigaction previous_[std::size(kEndingSignals)];
};

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Everything read so far, and how far the current run of the command has got in it.
struct RecordedInput {
  std::vector<std::optional<WipedBytes>> lines;
  std::size_t nextLine = 0;
  std::optional<std::string> rest;
  // The answers typed to each question, in order, and how often each was asked in this run.
  std::map<std::string, std::vector<std::optional<WipedBytes>>> answers;
  std::map<std::string, std::size_t> asked;
};

RecordedInput& Recorded() {
  static RecordedInput input;
  return input;
}

std::optional<WipedBytes> AskTerminal(const std::string& question);

}  // namespace

std::optional<WipedBytes> ReadStdinLine() {
  RecordedInput& input = Recorded();
  if (input.nextLine == input.lines.size()) {
    std::optional<WipedBytes> line = ReadLine(STDIN_FILENO);
    if (line) StripLineEnd(*line);
    input.lines.push_back(std::move(line));
  }
  return input.lines[input.nextLine++];
}

std::string ReadStdinRest() {
  RecordedInput& input = Recorded();
  if (input.rest) return *input.rest;
  std::string rest;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CliError(std::string("Cannot read stdin: ") + std::strerror(errno));
    if (n == 0) break;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
  WipeMemory(buffer, sizeof buffer);
  input.rest = std::move(rest);
  return *input.rest;
}

void ForgetInput() {
  // The wiping allocator overwrites every line and answer as it goes.
  Recorded().lines.clear();
  Recorded().nextLine = 0;
  Recorded().answers.clear();
  Recorded().asked.clear();
}

void ReplayInput() {
  Recorded().nextLine = 0;
  Recorded().asked.clear();
}

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<WipedBytes> AskHidden(const std::string& question) {
  RecordedInput& input = Recorded();
  std::vector<std::optional<WipedBytes>>& answers = input.answers[question];
  const std::size_t turn = input.asked[question]++;
  if (turn < answers.size()) return answers[turn];
  answers.push_back(AskTerminal(question));
  return answers.back();
}

namespace {

std::optional<WipedBytes> AskTerminal(const std::string& question) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) throw CliError("No terminal to ask for a password; pass it on stdin with --password-stdin");
  std::optional<WipedBytes> line;
  {
    const EchoOff hidden(tty);
    WriteAll(tty, question);
    line = ReadLine(tty);
  }
  if (!line) WriteAll(tty, "\n");
  ::close(tty);
  if (line) StripLineEnd(*line);
  return line;
}

}  // namespace

void TellTerminal(const std::string& text) {
  const int tty = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    std::cerr << text << '\n';
    return;
  }
  WriteAll(tty, text + "\n");
  ::close(tty);
}

}  // namespace kelvane::cli

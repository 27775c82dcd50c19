// kelvane-cli: the headless front end on the vault core.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "storage/errors.h"
#include "storage/process_hygiene.h"
#include "storage/secure_memory.h"

namespace {

// Standard output written with write(2), keeping the first failure, so that output lost to a full
// disk or a closed file fails the command whichever command it was. After a failure the rest of
// the output is dropped.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const char* at = pbase();
    while (error_ == 0 && at < pptr()) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      at += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
  }

  char buffer_[1 << 16];
  int error_ = 0;
};

int Run(const std::vector<std::string>& args) {
  using namespace kelvane::cli;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << UsageText(Commands());
    return kExitSuccess;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "kelvane-cli " KELVANE_VERSION "\n";
    return kExitSuccess;
  }
  if (args.size() == 1 && args[0] == "--list-commands") {
    // For shell completion: each command and its options, one command a line; an option that
    // takes a value ends in '='.
    for (const CommandSpec& spec : Commands()) {
      std::cout << spec.name;
      for (const std::string& option : spec.valueOptions) std::cout << ' ' << option << '=';
      for (const std::string& option : spec.flagOptions) std::cout << ' ' << option;
      std::cout << '\n';
    }
    return kExitSuccess;
  }
  try {
    const CommandLine line = ParseCommandLine(args, Commands());
    if (line.help) {
      std::cout << CommandUsage(*line.spec);
      return kExitSuccess;
    }
    return RunCommand(line);
  } catch (const UsageError& e) {
    // The usage of the command named, or of them all when none is.
    const CommandSpec* spec = args.empty() ? nullptr : FindCommand(args[0], Commands());
    std::cerr << "kelvane-cli: " << e.what() << "\n" << (spec ? CommandUsage(*spec) : UsageText(Commands()));
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kelvane-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    kelvane::ProtectProcessMemory();
  } catch (const kelvane::Exception& e) {
    std::cerr << "kelvane-cli: " << e.what() << '\n';
    return kelvane::cli::kExitFailure;
  }
  // A file size limit (ulimit -f) then makes a write fail with EFBIG, which is reported, instead
  // of ending the program before it can say anything.
  ::signal(SIGXFSZ, SIG_IGN);
  StdoutBuffer output;
  std::streambuf* const standard = std::cout.rdbuf(&output);
  int code = Run(std::vector<std::string>(argv + 1, argv + argc));
  // Which frames keep a secret read from stdin or the vault differs with the path a command took.
  kelvane::WipeUsedStack();
  std::cout.flush();
  std::cout.rdbuf(standard);
  if (output.Error() != 0) {
    std::cerr << "kelvane-cli: Cannot write stdout. " << std::strerror(output.Error()) << '\n';
    if (code == kelvane::cli::kExitSuccess) code = kelvane::cli::kExitFailure;
  }
  return code;
}

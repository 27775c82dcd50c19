// kelvane-cli: the headless front end on the vault core.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  // A file size limit (ulimit -f) then makes a write fail with EFBIG, which is reported, instead
  // of ending the program before it can say anything.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << UsageText(Commands());
    return kExitSuccess;
  }
  try {
    return RunCommand(ParseCommandLine(args, Commands()));
  } catch (const UsageError& e) {
    std::cerr << "kelvane-cli: " << e.what() << "\n" << UsageText(Commands());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kelvane-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}

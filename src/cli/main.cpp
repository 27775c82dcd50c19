// kelvane-cli: the headless front end on the vault core.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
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
    return RunCommand(ParseCommandLine(args, Commands()));
  } catch (const UsageError& e) {
    std::cerr << "kelvane-cli: " << e.what() << "\n" << UsageText(Commands());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kelvane-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}

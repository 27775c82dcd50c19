#pragma once
// The command line of kelvane-cli: a command, its positional arguments and its options.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::cli {

struct CommandLine;

struct CommandSpec {
  std::string name;
  std::string synopsis;  // the arguments and options, for the usage text
  std::string summary;
  std::size_t minPositional = 0, maxPositional = 0;
  std::set<std::string> valueOptions;  // "--name VALUE" or "--name=VALUE"
  std::set<std::string> flagOptions;   // "--name"
  // Runs the command; returns the exit code, or throws CliError (exit 1) or UsageError (exit 2).
  int (*run)(const CommandLine& line) = nullptr;
  // Value options that may be given several times, in the order given (CommandLine::repeated).
  std::set<std::string> repeatableOptions = {};
};

struct CommandLine {
  const CommandSpec* spec = nullptr;
  bool help = false;  // --help or -h: show the command's usage and do nothing else
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  // The repeatable options given, in command-line order: (option, value).
  std::vector<std::pair<std::string, std::string>> repeated;

  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // The values of a repeatable option, in the order given; none when it is not given.
  std::vector<std::string> Values(const std::string& name) const;
};

// Parses argv[1..] against the commands; "--" ends the options. Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandSpec>& commands);

// The command of that name, or null.
const CommandSpec* FindCommand(const std::string& name, const std::vector<CommandSpec>& commands);

// The usage text listing every command.
std::string UsageText(const std::vector<CommandSpec>& commands);
// The usage of one command.
std::string CommandUsage(const CommandSpec& spec);

}  // namespace kelvane::cli

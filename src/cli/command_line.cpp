/*
 * Sorts an argument list into a CommandLine, guided by the CommandSpec of the command named first,
 * and builds the usage texts from the same specs. ParseCommandLine finds the spec, looks for a
 * help request, then files each remaining argument as positional, value, repeated value or flag,
 * and checks the positional count last. Commands read the result back through Has, Value and
 * Values.
 */
#include "cli/command_line.h"

#include "cli/cli_error.h"

namespace kelvane::cli {

// Sees only options that may be given once. A repeatable one is filed under repeated, so
// Value("--tag") is empty even when --tag was given; use Values for it.
std::optional<std::string> CommandLine::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [option, value] : repeated) {
    if (option == name) values.push_back(value);
  }
  return values;
}

namespace {

bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

const char* const kPasswordStdinHelp =
    "      --password-stdin: read the master password as the first line of stdin (as when\n"
    "      stdin is not a terminal), also when the vault has none\n";

}  // namespace

const CommandSpec* FindCommand(const std::string& name, const std::vector<CommandSpec>& commands) {
  for (const CommandSpec& spec : commands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandSpec>& commands) {
  if (args.empty()) throw UsageError("no command given");
  CommandLine line;
  // The result points into commands rather than copying the spec, so that vector must outlive it.
  line.spec = FindCommand(args[0], commands);
  if (!line.spec) throw UsageError("unknown command \"" + args[0] + "\"");
  const CommandSpec& spec = *line.spec;
  // A request for help wins over whatever else the line holds.
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    // Returning here leaves positional empty and the counts unchecked, so a caller must test help
    // before running the command. The scan does not know which options take values: "--notes -h"
    // asks for help, while "--notes=-h" sets the text.
    if (IsHelpOption(args[i])) {
      line.help = true;
      return line;
    }
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Whatever begins with '-' is an option, known or not; "-" alone is an argument (stdin), and
    // after "--" an argument may begin with '-'.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool repeatable = spec.repeatableOptions.count(name) > 0;
    if (repeatable || spec.valueOptions.count(name)) {
      std::string value;
      if (equals != std::string::npos) {
        // Only the first '=' splits: "--field=URL=a=b" gives the value "URL=a=b", and "--notes="
        // gives an empty one.
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, even "--" or one beginning with '-';
        // advancing i keeps it from being parsed again.
        value = args[++i];
      } else {
        throw UsageError(name + " needs a value");
      }
      // Tested before the duplicate check, because an option may stand in both valueOptions and
      // repeatableOptions, and repeatable has to win.
      if (repeatable) {
        line.repeated.emplace_back(name, std::move(value));
        continue;
      }
      if (line.values.count(name)) throw UsageError(name + " is given twice");
      line.values[name] = value;
    } else if (spec.flagOptions.count(name) && equals == std::string::npos) {
      line.flags.insert(name);
    } else {
      // A flag with a value attached, such as "--json=1", ends here too.
      throw UsageError("unknown option " + name + " for " + spec.name);
    }
  }
  // The vault file counts as positional but the command's name does not: "show F E" has two.
  if (line.positional.size() < spec.minPositional) throw UsageError("missing arguments for " + spec.name);
  if (line.positional.size() > spec.maxPositional) throw UsageError("too many arguments for " + spec.name);
  return line;
}

std::string UsageText(const std::vector<CommandSpec>& commands) {
  std::string text = "usage: kelvane-cli COMMAND FILE [ARGUMENTS] [OPTIONS]\n\ncommands:\n";
  for (const CommandSpec& spec : commands) {
    text += "  " + spec.name + " " + spec.synopsis + "\n      " + spec.summary + "\n";
  }
  text +=
      "\nThe master password is asked on the terminal without echo (three tries); when stdin is not\n"
      "a terminal it is read as the first line of stdin, and so it is with --password-stdin (with\n"
      "that flag the line is read, and ignored, also when the vault has no master password). Secrets of entries (password, card number, PIN)\n"
      "never come from the command line: they are asked on the terminal, or read as the next lines\n"
      "of stdin. ENTRY is a description (letter case ignored), or #N for the Nth entry as ls\n"
      "numbers them; a bare number N names the Nth entry when no description is N.\n"
      "Dates are YYYY-MM-DD; days outside the years 1 to 9999 have a sign and six or more year\n"
      "digits, the year before 1 being year 0 (+000000-12-31, +010000-01-01).\n"
      "Options may come before or after the arguments; \"--\" ends them, so that an argument after it\n"
      "may begin with \"-\".\n"
      "COMMAND --help shows the usage of one command.\n"
      "Exit codes: 0 success, 1 failure, 2 usage.\n";
  return text;
}

std::string CommandUsage(const CommandSpec& spec) {
  std::string text = "usage: kelvane-cli " + spec.name + " " + spec.synopsis + "\n      " + spec.summary + "\n";
  if (spec.flagOptions.count("--password-stdin")) text += kPasswordStdinHelp;
  return text;
}

}  // namespace kelvane::cli

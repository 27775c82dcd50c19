#pragma once
// Failures of the command line: the message goes to stderr, the exit code tells the kind.
#include <stdexcept>
#include <string>

namespace kelvane::cli {

enum ExitCode { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// A failure that ends the command with exit code 1.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that does not fit the command: exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvane::cli

// generate: passwords from a length and character classes, or from a template, drawn from the
// operating system's strong random source. Touches no vault.
#include <iostream>
#include <limits>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "generator/password_generator.h"
#include "storage/errors.h"

namespace kelvane::cli {
namespace {

// Text that is no number, or one beyond what the option could ever take, names the range.
int WholeNumber(const std::string& option, const std::string& text, int most) {
  try {
    return ParseLength(text);
  } catch (const EConvertError&) {
    throw UsageError(option + " wants a whole number from 1 to " + std::to_string(most) + ", not '" + text + "'");
  }
}

}  // namespace

GeneratorRequest GeneratorRequestOf(const CommandLine& line) {
  GeneratorRequest request;
  const bool anyClass = line.Has("--upper") || line.Has("--lower") || line.Has("--numbers");
  if (const std::optional<std::string> pattern = line.Value("--template")) {
    if (anyClass || line.Value("--length")) throw UsageError("--template takes the place of --length and the classes");
    if (pattern->empty()) throw UsageError("--template is empty; give A, a or 9 for each character");
    if (TemplateLength(*pattern) == 0) throw CliError("the template has no A, a or 9 to make a character from");
    request.pattern = *pattern;
  } else {
    const std::string length = line.Value("--length").value_or(request.lengthText);
    if (WholeNumber("--length", length, request.maxLength) < 1) throw UsageError("--length must be at least 1");
    request.lengthText = length;
    if (anyClass) {
      request.upper = line.Has("--upper");
      request.lower = line.Has("--lower");
      request.numbers = line.Has("--numbers");
    }
  }
  return request;
}

std::string GenerateOne(const GeneratorRequest& request) {
  // Constructed on the first call and kept, so every password of a --count run draws from the same
  // source.
  static SystemRandom random;
  try {
    return GeneratePassword(request, random);
  } catch (const Exception& failure) {
    throw CliError(failure.what());
  }
}

int Generate(const CommandLine& line) {
  const GeneratorRequest request = GeneratorRequestOf(line);
  const int count = WholeNumber("--count", line.Value("--count").value_or("1"), std::numeric_limits<int>::max());
  if (count < 1) throw UsageError("--count must be at least 1");
  for (int i = 0; i < count; ++i) std::cout << GenerateOne(request) << '\n';
  return kExitSuccess;
}

}  // namespace kelvane::cli

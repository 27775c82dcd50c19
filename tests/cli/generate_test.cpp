// kelvane-cli generate: what it prints for each kind of request, and how it refuses bad ones.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;

// getline drops the line ends, and a final one starts no further line: "a\nb\n" gives two lines
// and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliGenerate, PrintsPasswordsOfTheClassesOrTemplateAsked) {
  struct Case {
    std::vector<std::string> args;
    std::size_t lines;
    const char* pattern;  // every line must match it whole
  };
  // With no options the password is 8 lowercase letters. In the template, A, a and 9 each stand
  // for one drawn character and the rest yields nothing, so "AA-aa 99!" gives six characters.
  const std::vector<Case> cases = {
      {{"generate"}, 1, "[a-z]{8}"},
      {{"generate", "--length", "20", "--upper", "--numbers"}, 1, "[A-Z0-9]{20}"},
      {{"generate", "--length=60", "--upper", "--lower", "--numbers"}, 1, "[A-Za-z0-9]{60}"},
      {{"generate", "--template", "AA-aa 99!"}, 1, "[A-Z]{2}[a-z]{2}[0-9]{2}"},
      {{"generate", "--count", "4", "--length", "12", "--numbers"}, 4, "[0-9]{12}"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // The count is checked first, because the loop below would pass without a single check if
    // nothing had been printed.
    ASSERT_EQ(lines.size(), c.lines);
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line;
  }
}

TEST(CliGenerate, DrawsAFreshPasswordEachTime) {
  const CliResult r = RunCli({"generate", "--count", "20", "--length", "16", "--upper", "--lower"});
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.out);
  // The set drops duplicates, so the sizes agree only when no password came twice. With 16 letters
  // each, a repeat by chance is practically ruled out.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
  // Both classes turn up over 320 characters.
  EXPECT_NE(r.out.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  EXPECT_NE(r.out.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST(CliGenerate, RefusesWhatItCannotMake) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  // Exit code 2 marks a command line that is wrong in itself, 1 a well-formed request that cannot
  // be met. So a length of 61 ends with 1, while 99999999999 is refused as a number and ends with
  // 2.
  const std::vector<Case> cases = {
      {{"generate", "--length", "ten"}, 2, "whole number"},
      {{"generate", "--length", "0"}, 2, "at least 1"},
      {{"generate", "--length", "99999999999"}, 2, "--length wants a whole number from 1 to 60, not '99999999999'"},
      {{"generate", "--count", "99999999999"}, 2, "--count wants a whole number from 1 to 2147483647"},
      {{"generate", "--template", ""}, 2, "--template is empty"},
      {{"generate", "--count", "0"}, 2, "at least 1"},
      {{"generate", "--template", "Aa9", "--upper"}, 2, "takes the place"},
      {{"generate", "vault.kvl"}, 2, ""},
      {{"generate", "--symbols"}, 2, ""},
      {{"generate", "--length", "61"}, 1, "at most 60"},
      {{"generate", "--template", "xyz"}, 1, "no A, a or 9"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "") << "nothing printed on failure";
    // An empty text is found at position 0, so the cases with "" check the exit code and the empty
    // output but leave the wording open.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelvane

// What kelvane-cli leaves in its memory when it ends: a debugger stops it at its exit system call
// and looks through every mapping for the master passwords and secrets it was given on stdin.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Each byte becomes two lowercase digits, so "Kq" gives "4b71". The loop variable is unsigned
// because a signed char above 0x7f would reach "%02x" as a negative int and print as eight digits,
// cut off by the buffer.
std::string Hex(const std::string& text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

// Each test gets its own scratch folder holding the vault and the scan script. An empty result
// from FoundAtExit means something only while skipped is empty, so callers look at skipped first.
class ExitMemory : public ::testing::Test {
 protected:
  // Runs kelvane-cli with args and input under gdb, stopped as it exits; the needles found in its
  // memory, each as "needle in mapping". Sets skipped when no debugger can trace it here.
  std::vector<std::string> FoundAtExit(const std::vector<std::string>& args, const std::string& input,
                                       const std::vector<std::string>& needles) {
    const std::string script = dir / "scan.py";
    std::ofstream out(script);
    out << "import gdb\n"
           "needles = [";
    // The needles go into the script as hex, so a quote or line break in one cannot end the Python
    // literal early. Python accepts the comma left after the last item.
    for (const std::string& needle : needles) out << "bytes.fromhex('" << Hex(needle) << "'), ";
    out << "]\n"
           "inferior = gdb.selected_inferior()\n"
           "regions = 0\n"
           "for line in open('/proc/%d/maps' % inferior.pid):\n"
           "    parts = line.split()\n"
           "    name = parts[5] if len(parts) > 5 else 'anonymous'\n"
           "    if parts[1][0] != 'r' or name in ('[vvar]', '[vsyscall]'):\n"
           "        continue\n"
           "    start, end = (int(x, 16) for x in parts[0].split('-'))\n"
           "    try:\n"
           "        data = bytes(inferior.read_memory(start, end - start))\n"
           "    except gdb.MemoryError:\n"
           "        continue\n"
           "    regions += 1\n"
           "    for needle in needles:\n"
           "        if needle in data:\n"
           "            print('FOUND %s in %s' % (needle.decode(), name))\n"
           "print('SCANNED %d' % regions)\n";
    // gdb reads the script from disk, so the buffered text has to be written out before gdb
    // starts.
    out.close();
    CliRun run;
    run.program = "gdb";
    // gdb carries out these commands in order. The catchpoint must exist before "run", and the
    // script is sourced while the process is stopped at exit_group with its memory still mapped.
    // "--args" stands last because what follows the program's path belongs to the program.
    run.args = {"-q", "-nx", "-batch", "-ex", "catch syscall exit_group", "-ex", "run", "-ex", "source " + script,
                "-ex", "kill", "--args", KELVANE_CLI};
    run.args.insert(run.args.end(), args.begin(), args.end());
    // The program shares gdb's stdin, so this text reaches its password prompts.
    run.input = input;
    const CliResult result = RunCli(run);
    std::vector<std::string> found;
    // The script prints SCANNED after its last region. Without that line the scan did not finish,
    // and an empty list would pass for a clean memory.
    if (result.out.find("SCANNED ") == std::string::npos) {
      skipped = "gdb could not stop kelvane-cli at its exit (" + std::to_string(result.exitCode) + "): " + result.err;
      return found;
    }
    // The 6 is the length of "FOUND ", so "FOUND abc in [heap]" yields "abc in [heap]".
    for (std::size_t at = 0; (at = result.out.find("FOUND ", at)) != std::string::npos;) {
      const std::size_t end = result.out.find('\n', at);
      found.push_back(result.out.substr(at + 6, end - at - 6));
      at = end;
    }
    return found;
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  std::string skipped;
};

TEST_F(ExitMemory, NoPasswordOrSecretReadFromStdinOutlivesTheCommand) {
  const std::string master = "Kq7vMasterZx93";                        // short: kept inside its string
  const std::string newMaster = "Nw5MasterPassword-long-for-the-heap";  // long: on the heap
  ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin"}, master + "\n").exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> secrets;
  };
  // The cases run in order on one vault and build on each other: "edit" needs the entry the first
  // "add" made, "show" looks for the edited password, and the second "passwd" sets the first
  // master password again.
  const Case cases[] = {
      {{"add", vault, "--description", "Bank"}, master + "\nAdded7SecretQz\n", {master, "Added7SecretQz"}},
      {{"add", vault, "--cards", "--description", "Visa"}, master + "\n6011000990139424\nPin8072Card\n",
       {master, "6011000990139424", "Pin8072Card"}},
      {{"edit", vault, "Bank", "--password"}, master + "\nEdited5SecretWv\n", {master, "Edited5SecretWv"}},
      {{"show", vault, "Bank"}, master + "\n", {master, "Edited5SecretWv", "6011000990139424", "Pin8072Card"}},
      {{"passwd", vault, "--password-stdin"}, master + "\n" + newMaster + "\n", {master, newMaster}},
      {{"passwd", vault, "--password-stdin"}, newMaster + "\n" + master + "\n", {master, newMaster}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const std::vector<std::string> found = FoundAtExit(c.args, c.input, c.secrets);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    // Comparing whole lists makes a failure print each needle with the mapping it was found in.
    EXPECT_EQ(found, std::vector<std::string>());
  }
}

}  // namespace
}  // namespace kelvane

// The browser associations sealed beside a vault (".<vault>.browsers") through kelvane-cli's
// changes of the vault as a whole: a new master password and another format keep every one.
#include <gtest/gtest.h>

#include <functional>

#include "../storage/vault_test_support.h"
#include "browser/fill/vault_side_keeper.h"
#include "cli_runner.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Checks that associations stored beside a vault can still be read after its master password or
// format changes. SetUp creates the vault and writes a record of two associations, one lasting
// permission and a secret. The tests then change the vault through the command line, and Kept
// reopens it with the password now valid and returns names and counters to compare with paired.
// WithKeeper does each opening with a new document, so nothing is carried over in memory.
class CliBrowserAssociations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin"}, "Secret\n").exitCode, 0);
    fill::AssociationRecord record;
    record.associations.push_back({"id-1", "Work Chromium", "Chromium", "Default", std::string(32, 'e'),
                                   std::string(32, 's'), std::string(32, 'k'), 7});
    record.associations.push_back({"id-2", "Home Firefox", "Firefox", "default-release", std::string(32, 'E'),
                                   std::string(32, 'S'), std::string(32, 'K'), 9});
    record.allowedAlways.insert({"entry", "https://bank.example"});
    record.entryKeySecret = std::string(32, 'x');
    WithKeeper("Secret", [&](fill::VaultSideKeeper& keeper) { keeper.Write(record); });
  }

  // The vault opened with password, and its associations' keeper.
  void WithKeeper(const std::string& password, const std::function<void(fill::VaultSideKeeper&)>& use) {
    // The prompt and the message sink are declared before the document that is given their
    // addresses, so they outlive it. Both must be set before OpenFile, which needs the password.
    FakePrompt prompt;
    prompt.answers = {true};
    prompt.typed = password;
    FakeMessages messages;
    VaultDocument doc;
    doc.SetPasswordDlg(&prompt);
    doc.SetMessageSink(&messages);
    doc.OpenFile(vault);
    doc.SetOpened(true);
    // Built only once the vault is open, and gone when use returns, so a callback must not keep
    // the reference.
    fill::VaultSideKeeper keeper(doc);
    use(keeper);
  }
  // The names and counters of the associations the vault's password opens.
  std::vector<std::pair<std::string, std::uint64_t>> Kept(const std::string& password) {
    std::vector<std::pair<std::string, std::uint64_t>> kept;
    WithKeeper(password, [&](fill::VaultSideKeeper& keeper) {
      const fill::AssociationRecord record = keeper.Read();
      for (const fill::Association& a : record.associations) kept.emplace_back(a.name, a.counter);
      // The permission and the secret are checked on each reading, so every comparison with paired
      // covers them too.
      EXPECT_EQ(record.allowedAlways.size(), 1u);
      EXPECT_EQ(record.entryKeySecret, std::string(32, 'x'));
    });
    return kept;
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  // Must match the names, counters and order written in SetUp.
  const std::vector<std::pair<std::string, std::uint64_t>> paired = {{"Work Chromium", 7},
                                                                     {"Home Firefox", 9}};
};

TEST_F(CliBrowserAssociations, ANewMasterPasswordKeepsEveryAssociation) {
  // Read once before the change, so that a later mismatch can be put down to passwd.
  ASSERT_EQ(Kept("Secret"), paired);
  const CliResult passwd = RunCli({"passwd", vault, "--password-stdin"}, "Secret\nOther\n");
  ASSERT_EQ(passwd.exitCode, 0) << passwd.err;
  EXPECT_EQ(Kept("Other"), paired);
  EXPECT_EQ(Mode(fill::AssociationsFileName(vault)), 0600u);
}

TEST_F(CliBrowserAssociations, AConversionEitherWayKeepsEveryAssociation) {
  for (const char* format : {"sealed", "compatible"}) {
    // Names the format in failures reported from inside Kept.
    SCOPED_TRACE(format);
    const CliResult convert = RunCli({"convert", vault, "--to", format, "--password-stdin"}, "Secret\n");
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(Kept("Secret"), paired);
  }
  // The loop leaves the vault in the compatible format, so this changes the password there, and
  // the conversion after it has to work with the new one.
  const CliResult passwd = RunCli({"passwd", vault, "--password-stdin"}, "Secret\nOther\n");
  ASSERT_EQ(passwd.exitCode, 0) << passwd.err;
  const CliResult convert = RunCli({"convert", vault, "--to", "sealed", "--password-stdin"}, "Other\n");
  ASSERT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_EQ(Kept("Other"), paired);
}

}  // namespace
}  // namespace kelvane

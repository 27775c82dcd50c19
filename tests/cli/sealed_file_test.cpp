// kelvane-cli on sealed vaults made by hand: a header that asks for too little key derivation (read,
// said, and raised by the next save), or for too much (refused before any derivation), and a
// plaintext with bytes after its last table (refused as damaged, the file left alone).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/sealed_vault.h"
#include "storage/stream.h"
#include "storage/vault_document.h"
#include "storage/vault_file.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

constexpr const char* kPassword = "Secret";
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The vault document's own tables with one entry, as a sealed plaintext holds them.
std::string OneEntryTables() {
  VaultDocument vault;
  AddRow(vault.passwordEntries, {{"Description", "Bank"}});
  MemoryStream plain;
  WriteTables(plain, vault.passwordCategories, vault.passwordEntries, vault.cardEntries,
              vault.cardCategories);
  vault.DropChanges();
  return plain.Bytes();
}

// A sealed vault of plaintext, sealed by the program's own code with kdf.
std::string Sealed(const std::string& plaintext, const KdfParameters& kdf) {
  const SealedVaultKey key = SealedVaultKey::DeriveWithNewSalt(kPassword, kdf, kSealedFormatVersion);
  MemoryStream file;
  SealVault(std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), key, file);
  return file.Bytes();
}

std::uint64_t LittleEndianAt(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size; i-- > 0;) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

std::string WithLittleEndian(std::string bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The key derivation a sealed file's header asks for.
KdfParameters HeaderKdf(const std::string& file) {
  const std::string bytes = ReadFile(file);
  return {static_cast<std::uint32_t>(LittleEndianAt(bytes, 20, 4)), LittleEndianAt(bytes, 24, 8)};
}

std::string HeaderSalt(const std::string& file) { return ReadFile(file).substr(32, 16); }

class SealedFile : public ::testing::Test {
 protected:
  CliResult Run(std::vector<std::string> args, const std::string& moreInput = "") {
    args.push_back("--password-stdin");
    return RunCli(args, std::string(kPassword) + "\n" + moreInput);
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  const std::string backup = dir / "v.~kv";
};

// What every new vault gets at least: 3 passes over 64 MiB.
void ExpectAtTheNewVaultPolicy(const KdfParameters& kdf, const std::string& what) {
  EXPECT_EQ(kdf.memLimit, 64 * kMiB) << what;
  EXPECT_GE(kdf.opsLimit, 3u) << what;
}

TEST_F(SealedFile, WeakKeyDerivationIsReadAndSaidAndTheNextSaveRaisesItInFileAndBackup) {
  WriteFile(vault, Sealed(OneEntryTables(), {1, 8 * 1024}));
  const CliResult info = Run({"db-info", vault});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Key derivation: Argon2id v1.3, 1 passes, 8192 bytes of memory; below the policy "
                                  "for new vaults (at least 3 passes over 64 MiB): the next save raises it\n"));

  const std::string weakSalt = HeaderSalt(vault);
  const CliResult add = Run({"add", vault, "--description", "Mail"}, "pw\n");
  ASSERT_EQ(add.exitCode, 0) << add.err;
  ExpectAtTheNewVaultPolicy(HeaderKdf(vault), "the saved vault");
  EXPECT_NE(HeaderSalt(vault), weakSalt);
  // The backup would otherwise keep the weak version beside it: it is the saved vault too.
  EXPECT_TRUE(ReadFile(backup) == ReadFile(vault));

  const CliResult after = Run({"db-info", vault});
  EXPECT_THAT(after.out, AllOf(HasSubstr("\npasswords: 2 rows;"), Not(HasSubstr("below the policy"))));
}

TEST_F(SealedFile, KeyDerivationAboveThePolicyIsKeptByASaveAndAPasswordChangeTakesThePolicy) {
  WriteFile(vault, Sealed(OneEntryTables(), {3, 128 * kMiB}));
  const std::string salt = HeaderSalt(vault);
  ASSERT_EQ(Run({"add", vault, "--description", "Mail"}, "pw\n").exitCode, 0);
  EXPECT_EQ(HeaderKdf(vault), (KdfParameters{3, 128 * kMiB}));
  EXPECT_EQ(HeaderSalt(vault), salt);

  const CliResult passwd = Run({"passwd", vault}, "Other\n");
  ASSERT_EQ(passwd.exitCode, 0) << passwd.err;
  ExpectAtTheNewVaultPolicy(HeaderKdf(vault), "after passwd");
  EXPECT_NE(HeaderSalt(vault), salt);
  EXPECT_EQ(RunCli({"ls", vault, "--password-stdin"}, "Other\n").exitCode, 0);
}

TEST_F(SealedFile, AWeakVaultWhosePasswordChangesTakesThePolicy) {
  WriteFile(vault, Sealed(OneEntryTables(), {1, 8 * 1024}));
  ASSERT_EQ(Run({"passwd", vault}, "Other\n").exitCode, 0);
  ExpectAtTheNewVaultPolicy(HeaderKdf(vault), "after passwd");
}

// Headers that ask for more than a few times a new vault's cost per try: refused from the header,
// before any password is read or key derived, and the file is left as it is.
struct CostlyHeader {
  const char* name;
  std::uint32_t passes;
  std::uint64_t memory;
  const char* message;
};

void PrintTo(const CostlyHeader& c, std::ostream* out) { *out << c.name; }

class CostlyKeyDerivation : public SealedFile, public ::testing::WithParamInterface<CostlyHeader> {};

TEST_P(CostlyKeyDerivation, IsRefusedBeforeAnyTry) {
  const CostlyHeader& c = GetParam();
  const std::string cheap = Sealed(OneEntryTables(), test::kCheapKdf);
  WriteFile(vault, WithLittleEndian(WithLittleEndian(cheap, 20, c.passes, 4), 24, c.memory, 8));
  const std::string before = ReadFile(vault);
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"db-info", vault}, {"add", vault, "--description", "x"}}) {
    // No password on stdin: one asked for would be missing and said so instead.
    const CliResult r = RunCli(command, "");
    EXPECT_EQ(r.exitCode, 1) << command[0];
    EXPECT_EQ(r.err, "kelvane-cli: The sealed vault \"" + vault + "\" " + c.message + "\n") << command[0];
  }
  EXPECT_TRUE(ReadFile(vault) == before) << "the file is left as it was";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"v.kvl"});
}

INSTANTIATE_TEST_SUITE_P(
    , CostlyKeyDerivation,
    ::testing::Values(
        CostlyHeader{"MemoryOver256MiB", 1, 256 * kMiB + 1024,
                     "asks for 268436480 bytes of key derivation memory; from 8192 bytes to 256 MiB are allowed"},
        CostlyHeader{"OneGiB", 4, 1024 * kMiB,
                     "asks for 1073741824 bytes of key derivation memory; from 8192 bytes to 256 MiB are allowed"},
        CostlyHeader{"PassesOver64", 65, 8 * 1024, "asks for 65 key derivation passes; from 1 to 64 are allowed"},
        CostlyHeader{"MoreWorkThan64PassesOver64MiB", 17, 256 * kMiB,
                     "asks for 17 key derivation passes over 256 MiB; at most the work of 64 passes over 64 MiB "
                     "is allowed"}),
    [](const ::testing::TestParamInfo<CostlyHeader>& info) { return std::string(info.param.name); });

TEST_F(SealedFile, BytesAfterTheLastTableAreDamageAndTheFileStaysAsItIs) {
  WriteFile(vault, Sealed(OneEntryTables() + "extra", test::kCheapKdf));
  const std::string before = ReadFile(vault);
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"ls", vault}, {"add", vault, "--description", "x"}}) {
    const CliResult r = Run(command, "pw\n");
    EXPECT_EQ(r.exitCode, 1) << command[0];
    EXPECT_EQ(r.err, "kelvane-cli: " + vault + " is damaged: 5 bytes follow its card categories\n") << command[0];
  }
  EXPECT_TRUE(ReadFile(vault) == before) << "the file is left as it was";
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".v.kvl.lock", "v.kvl"})) << "no backup, no temporary file";

  // Without them the same tables open.
  WriteFile(vault, Sealed(OneEntryTables(), test::kCheapKdf));
  EXPECT_THAT(Run({"ls", vault}).out, HasSubstr("1\tBank"));
}

}  // namespace
}  // namespace kelvane

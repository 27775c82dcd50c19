// attach, attachments, attachment and detach through real kelvane-cli processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/attachments.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// The tests drive the attachment commands on a fresh vault that holds one password entry, Mail,
// and one card, Visa. Each command is a process of its own, so whatever a later one sees must have
// been saved in the vault file by an earlier one. Run supplies the master password, and the tests
// then judge exit codes, messages, the vault's size or its exact bytes. They cover the round trip
// of bytes and names, shared storage of equal contents, refusals that must leave the vault
// untouched, writing to disk, format conversion, and JSON export and import.
class Attachments : public ::testing::Test {
 protected:
  Attachments() {
    // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed setup step
    // is recorded and the test body still runs.
    EXPECT_EQ(RunCli({"db-create", vault, "--password-stdin"}, "Secret\n").exitCode, 0);
    EXPECT_EQ(Run({"add", vault, "--description", "Mail"}, "pw\n").exitCode, 0);
    EXPECT_EQ(Run({"add", vault, "--cards", "--description", "Visa"}, "4111\n1234\n").exitCode, 0);
  }
  CliResult Run(std::vector<std::string> args, const std::string& moreInput = "") {
    // The master password is the first line of stdin; moreInput holds the lines the command reads
    // after it, such as the new entry's password for add.
    args.push_back("--password-stdin");
    return RunCli(args, "Secret\n" + moreInput);
  }
  static std::uint64_t Size(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  // Bytes no compression or coincidence makes smaller: each file of them is kept whole.
  static std::string Noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The unsigned arithmetic wraps, so a seed gives the same bytes on each run. The shift skips
    // the low bits, which repeat after short periods in such a generator. Seed 1 becomes
    // 1103527590, or 0x41C67EA6, and its first byte is 0xC6.
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
  }

  // dir must stay declared before vault, whose initializer uses it; both exist before the
  // constructor's body runs.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(Attachments, BinaryBytesAndANonLatinNameComeBackAsTheyWent) {
  // The explicit length 4 keeps the zero bytes, which would otherwise end the literal. With 5000
  // bytes of noise and a final zero the size is 5005, the number that show must print.
  const std::string bytes = std::string("\0\xFF\0\xFE", 4) + Noise(5000, 1) + std::string(1, '\0');
  const std::string name = "Überweisung 振込.pdf";
  WriteFile(dir / "in.bin", bytes);
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "in.bin", "--name", name}).exitCode, 0);
  ASSERT_EQ(Run({"attach", vault, "Visa", dir / "in.bin", "--cards"}).exitCode, 0);

  const CliResult list = Run({"attachments", vault, "Mail"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, name + "\t" + std::to_string(bytes.size()) + "\n");
  EXPECT_THAT(Run({"show", vault, "Visa", "--cards"}).out, HasSubstr("Attachments: in.bin (5005 bytes)\n"));

  ASSERT_EQ(Run({"attachment", vault, "Mail", name, "--output", dir / "out.bin"}).exitCode, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
  EXPECT_TRUE(ReadFile(dir / "out.bin") == bytes);
  EXPECT_EQ(Mode(dir / "out.bin"), 0600u);
  const CliResult toStdout = Run({"attachment", vault, "Visa", "in.bin", "--cards", "--output", "-"});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_TRUE(toStdout.out == bytes);
}

TEST_F(Attachments, OneFileIsStoredOnceAndItsBytesGoWithItsLastReference) {
  WriteFile(dir / "a.bin", Noise(200000, 2));
  WriteFile(dir / "b.bin", Noise(100, 3));
  // The baseline is taken with both entries present, so later growth comes from attachments. The
  // noise cannot be compressed, so one stored copy must add over 200000 bytes and a mere reference
  // under 1000.
  const std::uint64_t empty = Size(vault);
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "a.bin"}).exitCode, 0);
  const std::uint64_t once = Size(vault);
  EXPECT_GT(once, empty + 200000);
  ASSERT_EQ(Run({"attach", vault, "Visa", dir / "a.bin", "--cards", "--name", "copy.bin"}).exitCode, 0);
  EXPECT_LT(Size(vault), once + 1000) << "the second entry holds a reference only";

  ASSERT_EQ(Run({"detach", vault, "Mail", "a.bin"}).exitCode, 0);
  EXPECT_GT(Size(vault), empty + 200000) << "the card still holds the file";
  ASSERT_EQ(Run({"detach", vault, "Visa", "copy.bin", "--cards"}).exitCode, 0);
  EXPECT_LT(Size(vault), empty + 1000) << "no entry holds it: the save drops its bytes";
  EXPECT_EQ(Run({"attachments", vault, "Mail"}).out, "");
  EXPECT_THAT(Run({"detach", vault, "Mail", "a.bin"}).err, HasSubstr("has no attachment \"a.bin\""));
}

TEST_F(Attachments, RefusesNamesTakenOrUnfitAndFilesPastTheLimit) {
  WriteFile(dir / "a.txt", "one");
  WriteFile(dir / "b.txt", "two");
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "a.txt"}).exitCode, 0);
  // Taken after the first attach: the three refusals that follow must leave the file equal to
  // this, byte for byte.
  const std::string before = ReadFile(vault);
  const CliResult taken = Run({"attach", vault, "Mail", dir / "b.txt", "--name", "a.txt"});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_THAT(taken.err, HasSubstr("has an attachment \"a.txt\" already"));
  EXPECT_THAT(Run({"attach", vault, "Mail", dir / "b.txt", "--name", "x/y"}).err, HasSubstr("'/'"));

  const std::string big = dir / "big.iso";
  // The comma expression creates the file before truncate extends it to 64 * 1048576 + 1 =
  // 67108865 bytes, one past the limit and the size the message must name.
  ASSERT_EQ(::truncate((WriteFile(big, ""), big).c_str(), (64 << 20) + 1), 0);  // sparse: nothing is written
  const CliResult tooBig = Run({"attach", vault, "Mail", big});
  EXPECT_EQ(tooBig.exitCode, 1);
  EXPECT_THAT(tooBig.err, AllOf(HasSubstr(big), HasSubstr("67108865 bytes"), HasSubstr("64 MiB")));
  EXPECT_TRUE(ReadFile(vault) == before) << "nothing was saved";

  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "b.txt", "--name", "a.txt", "--replace"}).exitCode, 0);
  EXPECT_EQ(Run({"attachment", vault, "Mail", "a.txt", "--output", "-"}).out, "two");
}

TEST_F(Attachments, SavingOutNeverOverwritesOrFollowsALinkUnlessForced) {
  WriteFile(dir / "a.txt", "secret scan");
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "a.txt"}).exitCode, 0);
  WriteFile(dir / "there.txt", "keep me");
  const CliResult exists = Run({"attachment", vault, "Mail", "a.txt", "--output", dir / "there.txt"});
  EXPECT_EQ(exists.exitCode, 1);
  EXPECT_THAT(exists.err, HasSubstr("it exists"));
  EXPECT_EQ(ReadFile(dir / "there.txt"), "keep me");

  // A link planted where the file is to go, to a file that exists and to one that does not.
  WriteFile(dir / "victim", "keep me too");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  // A check that follows links would report the dangling one as absent, and a plain creating open
  // would then make the file it points to. That is why nowhere is checked below as well as victim.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  for (const char* link : {"link", "dangling"}) {
    EXPECT_EQ(Run({"attachment", vault, "Mail", "a.txt", "--output", dir / link}).exitCode, 1) << link;
  }
  EXPECT_EQ(ReadFile(dir / "victim"), "keep me too");
  EXPECT_FALSE(FileExists(dir / "nowhere"));

  ::chmod((dir / "there.txt").c_str(), 0644);
  // The target was just given mode 0644, so forcing must also narrow the mode to 0600, not only
  // replace the content.
  ASSERT_EQ(Run({"attachment", vault, "Mail", "a.txt", "--output", dir / "there.txt", "--force"}).exitCode,
            0);
  EXPECT_EQ(ReadFile(dir / "there.txt"), "secret scan");
  EXPECT_EQ(Mode(dir / "there.txt"), 0600u);
}

TEST_F(Attachments, AnOlderFormatTakesThemOnlyWhenTheLossIsAccepted) {
  WriteFile(dir / "a.txt", "scan");
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "a.txt"}).exitCode, 0);
  // Without --lossy the conversion stops and names the entry and field that would be lost; the
  // listing afterwards shows that the attachment is still there.
  const CliResult refused = Run({"convert", vault, "--to", "compatible"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("password entry \"Mail\": Attachments is kept only in vault format 2"));
  EXPECT_EQ(Run({"attachments", vault, "Mail"}).out, "a.txt\t4\n");
  ASSERT_EQ(Run({"convert", vault, "--to", "compatible", "--lossy"}).exitCode, 0);
  EXPECT_EQ(Run({"attachments", vault, "Mail"}).out, "");
  // Read from an older format, a vault that comes to hold more moves to format 2.
  const CliResult again = Run({"attach", vault, "Mail", dir / "a.txt"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_THAT(again.err, HasSubstr("is now in vault format 2"));
  EXPECT_EQ(Run({"attachment", vault, "Mail", "a.txt", "--output", "-"}).out, "scan");
}

// An export carries the bytes each reference names, once per content: importing it gives the
// vault back as it was, and a vault without attachments exports as it always did.
TEST_F(Attachments, AJsonExportImportsBackWithTheirBytes) {
  // 4 + 70001 + 1 = 70006 bytes, one more than a multiple of 3, so the base64 text ends in
  // padding. The zero bytes at both ends would show any handling as a C string.
  const std::string scan = std::string("\0\xFF\0\xFE", 4) + Noise(70001, 4) + std::string(1, '\0');
  WriteFile(dir / "scan.bin", scan);
  WriteFile(dir / "key.txt", "k");
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "scan.bin"}).exitCode, 0);
  ASSERT_EQ(Run({"attach", vault, "Mail", dir / "key.txt"}).exitCode, 0);
  ASSERT_EQ(Run({"attach", vault, "Visa", dir / "scan.bin", "--cards", "--name", "copy.bin"}).exitCode, 0);
  const CliResult exported = Run({"export", vault});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_THAT(exported.out, HasSubstr("\n  \"attachments\": [\n    {\"sha256\": \""));
  // Looks for a second occurrence, starting one past the first. The search is case-sensitive, so
  // the entries' own Attachments field does not match.
  EXPECT_EQ(exported.out.find("\"attachments\"", exported.out.find("\"attachments\"") + 1), std::string::npos)
      << "each content once";
  WriteFile(dir / "export.json", exported.out);

  const std::string copy = dir / "copy.kvl";
  // The copy gets the same master password because Run sends that one for whichever vault it is
  // given.
  ASSERT_EQ(RunCli({"db-create", copy, "--password-stdin"}, "Secret\n").exitCode, 0);
  const CliResult imported = Run({"import", copy, "--json", dir / "export.json"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  EXPECT_TRUE(Run({"attachment", copy, "Mail", "scan.bin", "--output", "-"}).out == scan);
  EXPECT_EQ(Run({"attachment", copy, "Mail", "key.txt", "--output", "-"}).out, "k");
  EXPECT_TRUE(Run({"attachment", copy, "Visa", "copy.bin", "--cards", "--output", "-"}).out == scan);
  // Equal text means that entries, references and bytes all survived, in the same order.
  EXPECT_TRUE(Run({"export", copy}).out == exported.out);

  // The first element spells out std::pair because the list's type is deduced from it; the second
  // can then be plain braces.
  for (const auto& [entry, name] : {std::pair{"Mail", "scan.bin"}, {"Mail", "key.txt"}}) {
    ASSERT_EQ(Run({"detach", vault, entry, name}).exitCode, 0);
  }
  ASSERT_EQ(Run({"detach", vault, "Visa", "copy.bin", "--cards"}).exitCode, 0);
  EXPECT_THAT(Run({"export", vault}).out, Not(HasSubstr("\"attachments\"")))
      << "no member without attachments";
}

TEST_F(Attachments, AJsonImportRefusesBytesThatAreNotWhatTheySayAndSavesNothing) {
  const std::string before = ReadFile(vault);
  const std::string sha = Sha256Hex("scan");  // "c2Nhbg==" in base64
  // An entry's Attachments field is a string that itself holds JSON, so its inner quotes are
  // escaped; the raw literal keeps those backslashes.
  const std::string row =
      R"({"Description": "Mail", "Attachments": "[{\"name\":\"scan.pdf\",\"size\":4,\"sha256\":\")" + sha +
      R"(\"}]"})";
  // The argument is pasted in after the last fixed member, so it must bring its own leading comma,
  // or be empty for an export without attachments.
  const auto exportWith = [&](const std::string& attachments) {
    return R"({"format": "kelvane-export", "version": 1, "passwordCategories": [], "passwords": [)" + row +
           R"(], "cards": [], "cardCategories": [])" + attachments + "}";
  };
  // The length of the largest allowed attachment in base64, plus one more group of four. For 64
  // MiB that is 89478488 + 4 characters, which decode to 67108869 bytes, 5 over the limit.
  const std::string tooLong(((kMaxAttachmentBytes + 2) / 3) * 4 + 4, 'A');
  struct Case {
    const char* what;
    std::string json;
    std::string error;
  };
  // Each case departs from a valid export in one point. In "other bytes" the data decodes to
  // "scao", as long as "scan", so only the hash can tell them apart. Items are counted from 1, and
  // a message adds the name scan.pdf only where the item's hash leads to the entry that refers to
  // it.
  const std::vector<Case> cases = {
      {"no bytes", exportWith(""), "an entry holds an attachment whose bytes are not in the vault"},
      {"other bytes", exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"(", "data": "c2Nhbw=="}])"),
       "attachments item 1 (\"scan.pdf\"): its data does not match its SHA-256 " + sha},
      {"not base64", exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"(", "data": "c2Nh*g=="}])"),
       "attachments item 1 (\"scan.pdf\"): \"data\" is not base64"},
      {"no hash", exportWith(R"(, "attachments": [{"data": "c2Nhbg=="}])"),
       "attachments item 1: \"sha256\" must be 64 hex digits"},
      {"bad hash", exportWith(R"(, "attachments": [{"sha256": "abc", "data": "c2Nhbg=="}])"),
       "attachments item 1: \"sha256\" must be 64 hex digits"},
      {"no data", exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"("}])"),
       "attachments item 1 (\"scan.pdf\"): \"data\" must be a base64 string"},
      {"given twice",
       exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"(", "data": "c2Nhbg=="}, {"sha256": ")" +
                  sha + R"(", "data": "c2Nhbg=="}])"),
       "attachments item 2 (\"scan.pdf\"): given twice"},
      {"item not an object", exportWith(R"(, "attachments": [[]])"), "attachments item 1: must be an object"},
      {"not an array", exportWith(R"(, "attachments": {})"), "\"attachments\" must be an array"},
      {"past the limit",
       exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"(", "data": ")" + tooLong + "\"}]"),
       "attachments item 1 (\"scan.pdf\"): more than the 64 MiB one attachment may hold"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "in.json", c.json);
    const CliResult r = Run({"import", vault, "--json", dir / "in.json", "--replace"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.what;
  }
  EXPECT_TRUE(ReadFile(vault) == before);

  // The same export with the right bytes goes through, which shows that the refusals came from the
  // changed part and not from the JSON around it.
  WriteFile(dir / "in.json",
            exportWith(R"(, "attachments": [{"sha256": ")" + sha + R"(", "data": "c2Nhbg=="}])"));
  const CliResult good = Run({"import", vault, "--json", dir / "in.json", "--replace"});
  ASSERT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(Run({"attachment", vault, "Mail", "scan.pdf", "--output", "-"}).out, "scan");
}

}  // namespace
}  // namespace kelvane

// ls, show, search and analyze with --json through real kelvane-cli processes: the documents as a
// script reads them, and no secret in them unless --reveal asks for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Json = nlohmann::json;
using namespace kelvane::testing;

// The secrets of the fixture: none hex digits only, so that no UUID can hold one by chance.
const std::string kPassword = "P@ss-Секрет-1";
const std::string kProtectedValue = "тайна-77 🔒";
// Appears unchanged as the secret parameter of the otpauth URI, so one constant serves both the
// leak check and the check with --reveal.
const std::string kOtpSeed = "JBSWY3DPEHPK3PXP";
const std::string kNoteSecret = "note-secret-55";
const std::string kCardNumber = "4111 1111 1111 1111";
const std::string kPin = "pin-4321";
const std::string kSecurityCode = "cvc-864";

// A day from today as YYYY-MM-DD.
std::string DayFromToday(int days) {
  // Flooring to whole days gives the current date in UTC, not in the local time zone. The days are
  // added before the split into year, month and day, so month ends carry over: 30 January plus 3
  // is 2 February.
  const auto day =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::days(days);
  const std::chrono::year_month_day date(day);
  char text[16];
  // chrono's year, month and day convert to numbers only by explicit cast, and the casts must
  // match %d and %u. Ten characters and the terminating zero fit in the 16 bytes.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// GoogleTest builds a new fixture for each test, so every test starts from its own folder and
// freshly filled vault and may change them freely.
class JsonOutput : public ::testing::Test {
 protected:
  // The order of the adds fixes the numbers the tests expect: the passwords become 1, 2 and 3,
  // while the card starts again at 1. An entry added in between shifts those numbers and changes
  // the counts in the ls and analyze tests.
  void SetUp() override {
    ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin"}, "Secret\n").exitCode, 0);
    // One mkdir creates both levels, which is why ls is expected to list two categories.
    Must({"mkdir", vault, "Работа/Почта 📬"});
    // The answers on stdin follow the vault password in a fixed order: entry password, protected
    // field, one-time password seed. The middle line of the notes carries the "(secret)" marker
    // and must vanish from masked output, while the 2020 date makes the entry expired.
    Must({"add",
          vault,
          "--description",
          "Почта 📧",
          "--category",
          "Работа/Почта 📬",
          "--account",
          "иван@пример.рф",
          "--notes",
          "Первая строка\r\nКод (secret): " + kNoteSecret + "\r\nПоследняя 🙂",
          "--expires",
          "2020-01-01",
          "--tag",
          "личное 🏷",
          "--tag",
          "work",
          "--field",
          "Кошелёк=синий 🔵",
          "--protected-field",
          "ПИН-код",
          "--otp"},
         kPassword + "\n" + kProtectedValue + "\n" + kOtpSeed + "\n");
    Must({"add", vault, "--description", "Банк"}, kPassword + "\n");  // the same password: reused
    Must({"add", vault, "--description", "Слабый"}, "qwerty\n");
    // Three days ahead is inside the 14 days analyze reports, so the card counts as expiring but
    // not yet expired. Number and PIN are read from stdin ahead of the security code.
    Must({"add", vault, "--cards", "--description", "Visa 💳", "--cardholder", "Иван Петров", "--expires",
          DayFromToday(3), "--security-code"},
         kCardNumber + "\n" + kPin + "\n" + kSecurityCode + "\n");
    // Exactly 1234 bytes, the attachment size that show must report.
    WriteFile(dir / "scan.bin", std::string(1234, 'x'));
    Must({"attach", vault, "Почта 📧", dir / "scan.bin", "--name", "отчёт 📎.pdf"});
    Must({"edit", vault, "Почта 📧", "--url", "https://пример.рф"});  // another earlier version
  }

  // The vault password is always the first line of stdin and moreInput follows it: adding "Слабый"
  // sends "Secret\nqwerty\n". The arguments are taken by value because the option is appended to
  // them.
  CliResult Run(std::vector<std::string> args, const std::string& moreInput = "") {
    args.push_back("--password-stdin");
    return RunCli(args, "Secret\n" + moreInput);
  }
  // A failed ASSERT leaves only this function, so SetUp goes on with its next command; GoogleTest
  // then skips the test body because the failure was fatal. args must not be empty, as args[0]
  // names the command in the message.
  void Must(std::vector<std::string> args, const std::string& moreInput = "") {
    const CliResult result = Run(args, moreInput);
    ASSERT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
  }
  // The document a command printed, after checking it succeeded and printed nothing else.
  Json Document(const CliResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    return Json::parse(result.out);  // throws on anything but one JSON text
  }

  // Must stay declared before vault, whose initializer uses it: members are initialized in
  // declaration order.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

// Every secret of the fixture that a raw output holds.
std::vector<std::string> SecretsIn(const std::string& output) {
  // Returning the secrets found, not a bool, lets a failed IsEmpty() name the ones that leaked.
  std::vector<std::string> found;
  for (const std::string& secret : {kPassword, kProtectedValue, kOtpSeed, kNoteSecret, kCardNumber, kPin,
                                    kSecurityCode, std::string("qwerty")}) {
    if (output.find(secret) != std::string::npos) found.push_back(secret);
  }
  // The text mask counts as a leak too: in JSON a hidden value has to be null, so that a script
  // can't take asterisks for the real value.
  if (output.find("********") != std::string::npos) found.push_back("********");
  return found;
}

// at() throws on a missing key, so an absent field fails the test just as a wrong value does. The
// regex has to match the whole UUID: 32 lower-case hex digits without hyphens.
void ExpectReference(const Json& entry, int number, const std::string& kind, const std::string& description,
                     const std::string& category) {
  EXPECT_EQ(entry.at("number"), number);
  EXPECT_EQ(entry.at("kind"), kind);
  EXPECT_EQ(entry.at("description"), description);
  EXPECT_EQ(entry.at("category"), category);
  EXPECT_THAT(entry.at("uuid").get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{32}"));
}

TEST_F(JsonOutput, ShowGivesEveryFieldWithSecretsNullUnlessRevealed) {
  // The raw text is searched before parsing, so a secret under an unexpected key is caught as
  // well.
  const CliResult masked = Run({"show", vault, "Почта 📧", "--json"});
  EXPECT_THAT(SecretsIn(masked.out), IsEmpty()) << masked.out;
  const Json entry = Document(masked);
  ExpectReference(entry, 1, "password", "Почта 📧", "Работа/Почта 📬");
  EXPECT_EQ(entry.at("masked"), true);
  EXPECT_EQ(entry.at("password"), nullptr);
  EXPECT_EQ(entry.at("account"), "иван@пример.рф");
  EXPECT_EQ(entry.at("url"), "https://пример.рф");
  EXPECT_EQ(entry.at("notes"), "Первая строка\r\nПоследняя 🙂")
      << "the secret line is left out whole";
  EXPECT_EQ(entry.at("lastAccessed"), nullptr);
  EXPECT_EQ(entry.at("tags"), Json::parse(R"(["личное 🏷", "work"])"));
  EXPECT_EQ(entry.at("expires"), "2020-01-01");
  EXPECT_EQ(entry.at("expired"), true);
  EXPECT_EQ(entry.at("customFields"),
            Json::parse(R"([{"name": "Кошелёк", "value": "синий 🔵", "protected": false},
                                                      {"name": "ПИН-код", "value": null, "protected": true}])"));
  // Comparing the whole object also proves that no "uri" key is there while masked.
  EXPECT_EQ(entry.at("oneTimePassword"), Json::parse(R"({"set": true})"));
  EXPECT_EQ(entry.at("attachments"), Json::parse(R"([{"name": "отчёт 📎.pdf", "size": 1234}])"));
  EXPECT_EQ(entry.at("historyCount"), 2) << "the attach and the edit each kept a version";

  const Json revealed = Document(Run({"show", vault, "#1", "--json", "--reveal"}));
  EXPECT_EQ(revealed.at("masked"), false);
  EXPECT_EQ(revealed.at("password"), kPassword);
  EXPECT_EQ(revealed.at("notes"),
            "Первая строка\r\nКод (secret): " + kNoteSecret + "\r\nПоследняя 🙂");
  EXPECT_EQ(revealed.at("customFields").at(1).at("value"), kProtectedValue);
  EXPECT_THAT(revealed.at("oneTimePassword").at("uri").get<std::string>(),
              ::testing::AllOf(::testing::StartsWith("otpauth://totp/"), HasSubstr("secret=" + kOtpSeed)));

  // An entry with only a description and a password: lists must come out as empty arrays and the
  // missing date as null, with no key left out.
  const CliResult plain = Run({"show", vault, "Банк", "--json"});
  const Json bank = Document(plain);
  EXPECT_EQ(bank.at("tags"), Json::array());
  EXPECT_EQ(bank.at("customFields"), Json::array());
  EXPECT_EQ(bank.at("oneTimePassword"), Json::parse(R"({"set": false})"));
  EXPECT_EQ(bank.at("attachments"), Json::array());
  EXPECT_EQ(bank.at("expires"), nullptr);
  EXPECT_EQ(bank.at("historyCount"), 0);
}

TEST_F(JsonOutput, ShowOfACardMasksNumberPinAndSecurityCode) {
  const CliResult masked = Run({"show", vault, "Visa 💳", "--cards", "--json"});
  EXPECT_THAT(SecretsIn(masked.out), IsEmpty()) << masked.out;
  const Json card = Document(masked);
  // Number 1 although three passwords were added earlier: cards are counted separately.
  ExpectReference(card, 1, "card", "Visa 💳", "");
  for (const char* secret : {"cardNumber", "pin", "securityCode"})
    EXPECT_EQ(card.at(secret), nullptr) << secret;
  EXPECT_EQ(card.at("cardHolder"), "Иван Петров");
  EXPECT_EQ(card.at("expires"), DayFromToday(3));
  EXPECT_EQ(card.at("expired"), false);

  const Json revealed = Document(Run({"show", vault, "Visa 💳", "--cards", "--json", "--reveal"}));
  EXPECT_EQ(revealed.at("cardNumber"), kCardNumber);
  EXPECT_EQ(revealed.at("pin"), kPin);
  EXPECT_EQ(revealed.at("securityCode"), kSecurityCode);
}

TEST_F(JsonOutput, LsAndSearchNumberTheEntriesAsTheTextListingDoes) {
  const CliResult listed = Run({"ls", vault, "--json"});
  EXPECT_THAT(SecretsIn(listed.out), IsEmpty()) << listed.out;
  const Json ls = Document(listed);
  // Three passwords followed by the card, so index 3 holds number 1 again.
  ASSERT_EQ(ls.at("entries").size(), 4u);
  ExpectReference(ls["entries"][0], 1, "password", "Почта 📧", "Работа/Почта 📬");
  EXPECT_EQ(ls["entries"][0].at("account"), "иван@пример.рф");
  ExpectReference(ls["entries"][2], 3, "password", "Слабый", "");
  ExpectReference(ls["entries"][3], 1, "card", "Visa 💳", "");
  ASSERT_EQ(ls.at("categories").size(), 2u);
  EXPECT_EQ(ls["categories"][1].at("path"), "Работа/Почта 📬");
  EXPECT_EQ(ls["categories"][1].at("kind"), "password");
  EXPECT_THAT(ls["categories"][1].at("uuid").get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{32}"));

  const Json folder = Document(Run({"ls", vault, "Работа", "--json"}));
  EXPECT_EQ(folder.at("category").at("path"), "Работа");
  // Only the direct sub-category is listed, and entries inside it don't count as the folder's own.
  ASSERT_EQ(folder.at("categories").size(), 1u);
  EXPECT_EQ(folder.at("entries"), Json::array()) << "the entry is in the sub-category";

  // Found by a custom field's value, a tag, and (never shown) its password.
  for (const std::string& text : {std::string("СИНИЙ"), std::string("ЛИЧНОЕ"), kPassword}) {
    SCOPED_TRACE(text);
    const CliResult search = Run({"search", vault, text, "--json", "--passwords"});
    const Json found = Document(search);
    EXPECT_EQ(found.at("text"), text);
    // At least one, because the password search also matches "Банк", which shares the password.
    ASSERT_GE(found.at("entries").size(), 1u);
    ExpectReference(found["entries"][0], 1, "password", "Почта 📧", "Работа/Почта 📬");
    // The document repeats the search text under "text", so a search for the password rightly has
    // it in the output.
    if (text != kPassword) {
      EXPECT_THAT(SecretsIn(search.out), IsEmpty()) << search.out;
    }
  }
  // Parsed directly, since Document() expects exit code 0; a search without hits exits with 1 but
  // still prints a full document.
  const CliResult none = Run({"search", vault, kProtectedValue, "--json"});
  EXPECT_EQ(none.exitCode, 1) << "nothing found, as without --json";
  EXPECT_EQ(Json::parse(none.out).at("entries"), Json::array());
}

TEST_F(JsonOutput, AnalyzeNamesTheEntriesOfEachGroupAndNoSecret) {
  const CliResult analyzed = Run({"analyze", vault, "--json"});
  EXPECT_THAT(SecretsIn(analyzed.out), IsEmpty()) << analyzed.out;
  const Json health = Document(analyzed);
  // "Почта 📧" and "Банк" share kPassword and form the only group.
  ASSERT_EQ(health.at("reused").size(), 1u);
  EXPECT_EQ(health["reused"][0].at("secret"), "password");
  ASSERT_EQ(health["reused"][0].at("entries").size(), 2u);
  ExpectReference(health["reused"][0]["entries"][0], 1, "password", "Почта 📧", "Работа/Почта 📬");
  ExpectReference(health["reused"][0]["entries"][1], 2, "password", "Банк", "");
  EXPECT_EQ(health["reused"][0]["entries"][1].at("customField"), nullptr);
  ASSERT_EQ(health.at("weak").size(), 1u);
  ExpectReference(health["weak"][0], 3, "password", "Слабый", "");
  EXPECT_EQ(health["weak"][0].at("tooShort"), true);
  // Every entry was created moments ago, so none can be old.
  EXPECT_EQ(health.at("old"), Json::array());
  ASSERT_EQ(health.at("expired").size(), 1u);
  EXPECT_EQ(health["expired"][0].at("expires"), "2020-01-01");
  ExpectReference(health["expired"][0], 1, "password", "Почта 📧", "Работа/Почта 📬");
  ASSERT_EQ(health.at("expiring").size(), 1u);
  ExpectReference(health["expiring"][0], 1, "card", "Visa 💳", "");
  EXPECT_EQ(health.at("expiringWithinDays"), 14);
}

TEST_F(JsonOutput, ErrorsGoToStderrWithTheirExitCodesAndNothingOnStdout) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"show", vault, "Нет такой", "--json"}, 1, "There is no password entry \"Нет такой\""},
      {{"show", vault, "Банк", "--json", "-a", "Password"}, 2, "--json and -a exclude each other"},
      {{"ls", vault, "Нет", "--json"}, 1, "There is no category \"Нет\""},
      {{"analyze", dir / "missing.kvl", "--json"}, 1, "missing.kvl"},
  };
  for (const Case& c : cases) {
    // Each row needs at least three arguments, because args[2] is part of the trace.
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.out, IsEmpty());
  }
  // Calls RunCli directly because Run always sends the right vault password.
  const CliResult wrongPassword = RunCli({"show", vault, "Банк", "--json", "--password-stdin"}, "Wrong\n");
  EXPECT_EQ(wrongPassword.exitCode, 1);
  EXPECT_THAT(wrongPassword.out, IsEmpty());
  EXPECT_THAT(wrongPassword.err, Not(IsEmpty()));
}

}  // namespace
}  // namespace kelvane

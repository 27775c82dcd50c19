// One-time passwords: the codes at fixed moments equal RFC 6238's test vectors and oathtool's,
// URIs are read and written back whole, and a bad one is refused naming its part.
#include "storage/one_time_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "storage/custom_fields.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The ASCII seeds of RFC 6238's appendix B, in base32.
constexpr char kSeed20[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr char kSeed32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
// 103 characters hold 515 bits, which is 64 bytes and 3 bits over. The vectors use a seed as long
// as the output of the hash, so each algorithm needs a constant of its own: with kSeed20 under
// SHA-512 the codes below would not match.
constexpr char kSeed64[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";

TEST(OneTimePassword, CodesAreTheRfc6238TestVectors) {
  struct Vector {
    std::time_t time;
    // Codes are text because leading zeros count: the SHA-1 code at 1111111109 is 07081804, which
    // a number would shorten to seven digits.
    const char *sha1, *sha256, *sha512;
  };
  // 1111111109 and 1111111111 lie on either side of a step boundary (steps 37037036 and 37037037
  // of 30 seconds), so their codes differ. 20000000000 does not fit in 32 bits and needs a 64-bit
  // time_t.
  const Vector vectors[] = {
      {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"}};
  for (const Vector& v : vectors) {
    EXPECT_EQ(OneTimeCodeAt(OneTimePasswordOfSecret(kSeed20, OtpAlgorithm::Sha1, 8, 30), v.time).code, v.sha1)
        << v.time;
    EXPECT_EQ(OneTimeCodeAt(OneTimePasswordOfSecret(kSeed32, OtpAlgorithm::Sha256, 8, 30), v.time).code,
              v.sha256)
        << v.time;
    EXPECT_EQ(OneTimeCodeAt(OneTimePasswordOfSecret(kSeed64, OtpAlgorithm::Sha512, 8, 30), v.time).code,
              v.sha512)
        << v.time;
  }
}

// Gives the code that the oathtool command prints, as an independent answer. A failure comes back
// as text that no code equals, so a machine without the tool fails the test instead of passing it.
// The secret enters a shell command unquoted, so pass plain base32.
std::string OathtoolCode(const char* algorithm, int digits, int period, std::time_t now,
                         const std::string& secret) {
  const std::string command = std::string("oathtool --totp=") + algorithm +
                              " --digits=" + std::to_string(digits) +
                              " --time-step-size=" + std::to_string(period) + "s --now=@" +
                              std::to_string(now) + " --base32 " + secret;
  FILE* pipe = ::popen(command.c_str(), "r");
  // popen starts a shell, so a null pipe means that the pipe or the shell could not be made. When
  // oathtool itself is absent, the stream is empty and the function returns an empty string.
  if (!pipe) return "cannot run oathtool";
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string code = read ? line : "";
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return code;
}

TEST(OneTimePassword, CodesAndSecondsLeftAgreeWithOathtoolForEveryAlgorithmDigitsAndPeriod) {
  const std::string secret = "JBFHX9CSUMMI2IFV";
  struct Case {
    OtpAlgorithm algorithm;
    const char* oathName;
    int digits, period;
    std::time_t now;
    int secondsLeft;
  };
  // The seconds left are the period minus the time modulo the period, so they run from the period
  // down to 1 and do not reach 0. 1234567890 is a multiple of 45 and leaves the full 45;
  // 1900000000 is 2800 seconds into a step of 3600 and leaves 800.
  const Case cases[] = {
      {OtpAlgorithm::Sha1, "sha1", 6, 30, 1700000000, 10},      // 1700000000 = 30 * 56666666 + 20
      {OtpAlgorithm::Sha1, "sha1", 7, 60, 1700000039, 1},       // the last second of its step
      {OtpAlgorithm::Sha256, "sha256", 6, 30, 1700000010, 30},  // the first second of its step
      {OtpAlgorithm::Sha256, "sha256", 8, 45, 1234567890, 45 - 1234567890 % 45},
      {OtpAlgorithm::Sha512, "sha512", 6, 1, 1700000001, 1},
      {OtpAlgorithm::Sha512, "sha512", 8, 3600, 1900000000, 3600 - 1900000000 % 3600}};
  for (const Case& c : cases) {
    const OneTimeCode code =
        OneTimeCodeAt(OneTimePasswordOfSecret(secret, c.algorithm, c.digits, c.period), c.now);
    EXPECT_EQ(code.code, OathtoolCode(c.oathName, c.digits, c.period, c.now, secret))
        << c.oathName << " " << c.digits;
    EXPECT_EQ(code.code.size(), static_cast<std::size_t>(c.digits));
    EXPECT_EQ(code.secondsLeft, c.secondsLeft) << c.now;
  }
}

TEST(OneTimePassword, UrisAreReadWithTheirLabelAndParametersAndWrittenBackToTheSameSettings) {
  // This URI differs from the form written back in four ways: TOTP in capitals, the secret in
  // small letters, a hyphen in sha-256, and an image parameter that does not come back. Reading
  // has to accept them, and pass over the extra parameter rather than refuse the URI.
  const OneTimePassword read = ParseOneTimePasswordUri(
      "otpauth://TOTP/Caf%C3%A9%20Bank:ann%40example.org?secret=jbakq3syrdoz7pza&issuer=Caf%C3%A9%20Bank"
      "&algorithm=sha-256&digits=7&period=45&image=https%3A%2F%2Fexample.org%2Fa.png");
  EXPECT_EQ(read.secret, "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(read.issuer, "Café Bank");
  EXPECT_EQ(read.account, "ann@example.org");
  EXPECT_EQ(read.algorithm, OtpAlgorithm::Sha256);
  EXPECT_EQ(read.digits, 7);
  EXPECT_EQ(read.period, 45);
  const std::string written = OneTimePasswordUri(read);
  EXPECT_EQ(
      written,
      "otpauth://totp/Caf%C3%A9%20Bank:ann%40example.org?secret=JBFHX9CSUMMI2IFV&issuer=Caf%C3%A9%20Bank"
      "&algorithm=SHA256&digits=7&period=45");
  const OneTimePassword again = ParseOneTimePasswordUri(written);
  EXPECT_EQ(again.issuer, read.issuer);
  EXPECT_EQ(again.account, read.account);
  // Equal codes at one moment check the secret, algorithm, digits and period together: a change to
  // one of them on the way would, but for a chance match, give another code.
  EXPECT_EQ(OneTimeCodeAt(again, 1700000000).code, OneTimeCodeAt(read, 1700000000).code);

  const OneTimePassword plain = ParseOneTimePasswordUri("otpauth://totp/?secret=JBSW%20Y3DP%20EHPK%203PXP");
  EXPECT_EQ(plain.secret, "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(plain.algorithm, OtpAlgorithm::Sha1);
  EXPECT_EQ(plain.digits, 6);
  EXPECT_EQ(plain.period, 30);
  EXPECT_EQ(plain.issuer, "");
  // The blank that %20 leaves after the colon is trimmed from the account.
  EXPECT_EQ(ParseOneTimePasswordUri("otpauth://totp/Bank:%20ann?secret=JBFHX9CSUMMI2IFV").account, "ann");
}

TEST(OneTimePassword, BadUrisAndSettingsAreRefusedNamingThePartAndNeverTheSecret) {
  struct Case {
    const char* uri;
    const char* named;
  };
  // A repeated parameter is refused even when both values agree, as with the secret here. The
  // secret ending in 1 fails because base32 has no digit 1, %2 is an escape cut short, %FF is a
  // byte that UTF-8 does not use, and %C3 begins a two-byte character that has no second byte.
  const Case cases[] = {
      {"https://totp/A?secret=JBFHX9CSUMMI2IFV", "otpauth://"},
      {"otpauth://hotp/A?secret=JBFHX9CSUMMI2IFV&counter=1", "hotp"},
      {"otpauth://motp/A?secret=JBFHX9CSUMMI2IFV", "the type \"motp\""},
      {"otpauth://totp/A?issuer=B", "no secret"},
      {"otpauth://totp/A?secret=", "the secret is empty"},
      {"otpauth://totp/A?secret=JBRUF4RFHVWA9RB8", "the secret is not base32"},
      {"otpauth://totp/A?secret=JBSWY3", "the secret is not base32"},  // 6 characters are no length of base32
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&secret=JBFHX9CSUMMI2IFV", "the secret twice"},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&algorithm=MD5",
       "the algorithm must be SHA1, SHA256 or SHA512, not \"MD5\""},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&digits=5", "the digits must be 6, 7 or 8, not \"5\""},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&digits=9", "the digits must be 6, 7 or 8, not \"9\""},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&digits=six", "the digits"},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&period=0",
       "the period must be whole seconds from 1 to 86400, not \"0\""},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&period=-30", "the period"},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&period=2.5", "the period"},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&period=30&period=60", "the period twice"},
      {"otpauth://totp/A%2?secret=JBFHX9CSUMMI2IFV", "the label has a %"},
      {"otpauth://totp/A%FF?secret=JBFHX9CSUMMI2IFV", "the label is not valid UTF-8"},
      {"otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&issuer=%C3", "the issuer is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      ParseOneTimePasswordUri(c.uri);
      ADD_FAILURE() << "accepted " << c.uri;
    } catch (const EConvertError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.named)) << c.uri;
      EXPECT_THAT(e.what(), HasSubstr("One-time password: ")) << c.uri;
      // The text searched for leaves off the last character, so it matches both the valid secret
      // and the variant ending in 1.
      EXPECT_THAT(e.what(), Not(HasSubstr("JBSWY3DPEHPK3PX"))) << c.uri;
    }
  }
  EXPECT_THROW(OneTimePasswordOfSecret("JBFHX9CSUMMI2IFV", OtpAlgorithm::Sha1, 9, 30), EConvertError);
  EXPECT_THROW(OneTimePasswordOfSecret("JBFHX9CSUMMI2IFV", OtpAlgorithm::Sha1, 6, 0), EConvertError);
  EXPECT_THROW(OneTimePasswordOfSecret("not base32!", OtpAlgorithm::Sha1, 6, 30), EConvertError);
  // Letter case and the hyphen do not matter in an algorithm's name. An unknown name gives nullopt
  // here, while in a URI it becomes an error.
  EXPECT_EQ(OtpAlgorithmNamed("sha512"), OtpAlgorithm::Sha512);
  EXPECT_EQ(OtpAlgorithmNamed("SHA-1"), OtpAlgorithm::Sha1);
  EXPECT_EQ(OtpAlgorithmNamed("SHA384"), std::nullopt);
}

TEST(OneTimePassword, TheOtpFieldIsSetReplacedAndRemovedKeepingTheOtherFieldsInOrder) {
  const std::string others = FormatCustomFields({{"PIN", "1234", true}, {"Colour", "blue", false}});
  EXPECT_EQ(OneTimePasswordUriIn(others), std::nullopt);
  EXPECT_EQ(OneTimePasswordUriIn(""), std::nullopt);

  // With no otp field present, the new one goes to the end and is marked protected. The text is
  // stored as given: the plain "new" further down is no URI and is accepted too.
  const std::string set = WithOneTimePasswordUri(others, "otpauth://totp/A?secret=AAAA");
  EXPECT_EQ(
      ParseCustomFields(set),
      (std::vector<CustomField>{
          {"PIN", "1234", true}, {"Colour", "blue", false}, {"otp", "otpauth://totp/A?secret=AAAA", true}}));
  EXPECT_EQ(OneTimePasswordUriIn(set), "otpauth://totp/A?secret=AAAA");

  // Replaced where it stands, made protected if it was not.
  const std::string middle =
      FormatCustomFields({{"PIN", "1", true}, {"otp", "old", false}, {"Colour", "blue", false}});
  EXPECT_EQ(ParseCustomFields(WithOneTimePasswordUri(middle, "new")),
            (std::vector<CustomField>{{"PIN", "1", true}, {"otp", "new", true}, {"Colour", "blue", false}}));

  // An empty URI means removal. The result equals others byte for byte, so adding the field and
  // removing it again leaves no trace.
  EXPECT_EQ(WithOneTimePasswordUri(set, ""), others);
  EXPECT_EQ(WithOneTimePasswordUri(FormatCustomFields({{"otp", "x", true}}), ""), "");
  // Existing text that cannot be parsed is refused and not overwritten, since whatever it held
  // would be lost.
  EXPECT_THROW(WithOneTimePasswordUri("not json", "x"), EConvertError);
}

}  // namespace
}  // namespace kelvane

/*
 * Checks where the vault key and the configuration folder come from, with the process environment
 * as the input. The fixture gives a test an empty scratch folder, points KELVANE_CONFIG_HOME to it
 * and clears KELVANE_VAULT_KEY, so the developer's own settings cannot leak in. A test then adds a
 * key file, a variable or both, and compares what VaultKey returns or the text of the EConfigError
 * it throws. Since sources change between calls in one process, these tests need VaultKey to look
 * at them anew each time.
 */
#include "storage/vault_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "storage/config_folder.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

const VaultKeyBytes kSample = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                               0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
// The same 22 bytes as kSample in 44 digits; the letters mix both cases, so a parser that takes
// just one case fails.
const char* const kSampleHex = "00112233445566778899aAbBcCdDeEfF0123456789Ab";

// Sets or clears environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    // Only the first Set of a name records the old value. A later Set, as in a loop over values,
    // would otherwise save the test's own value and restore that.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Holds nullopt for a variable that was not set, which differs from one set to the empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

class VaultKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvane-key-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable string; folder_ is
    // taken from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    env_.Set("KELVANE_CONFIG_HOME", folder_);
    env_.Set("KELVANE_VAULT_KEY", std::nullopt);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void WriteKeyFile(const std::string& content) {
    std::ofstream(folder_ + "/vault.key", std::ios::binary) << content;
  }
  // The parameter is a plain function pointer, so only lambdas without captures fit. When nothing
  // is thrown the placeholder text is returned, and the caller's search for a source name then
  // fails visibly.
  static std::string MessageOf(void (*call)()) {
    try {
      call();
    } catch (const EConfigError& e) {
      return e.what();
    }
    return "(no EConfigError)";
  }

  std::string folder_;
  EnvironmentGuard env_;
};

TEST_F(VaultKeyTest, WithoutOverrideTheBuiltInValueIsUsed) {
  EXPECT_EQ(VaultKey(), ParseVaultKey(KELVANE_DEFAULT_VAULT_KEY, "the build"));
}

TEST_F(VaultKeyTest, EnvironmentVariableOverridesKeyFileAndBuiltInValue) {
  WriteKeyFile("ffffffffffffffffffffffffffffffffffffffffffff\n");
  env_.Set("KELVANE_VAULT_KEY", kSampleHex);
  EXPECT_EQ(VaultKey(), kSample);
}

TEST_F(VaultKeyTest, KeyFileOverridesTheBuiltInValueAndMayHaveWhiteSpaceAround) {
  WriteKeyFile(std::string("\n  ") + kSampleHex + " \r\n");
  EXPECT_EQ(VaultKey(), kSample);
}

TEST_F(VaultKeyTest, MalformedOverridesAreErrorsNamingTheirSource) {
  // An empty override is an error here and does not fall through to the next source, unlike an
  // empty KELVANE_CONFIG_HOME below.
  const std::string malformed[] = {
      "",
      "0011",
      std::string(kSampleHex).substr(1),                 // 43 digits
      std::string(kSampleHex) + "0",                     // 45 digits
      "g0112233445566778899aabbccddeeff0123456789ab",   // not hexadecimal
      "0011223344556677 8899aabbccddeeff0123456789ab",  // white space inside
  };
  for (const auto& value : malformed) {
    SCOPED_TRACE("value \"" + value + "\"");
    env_.Set("KELVANE_VAULT_KEY", value);
    EXPECT_NE(MessageOf([] { VaultKey(); }).find("environment variable KELVANE_VAULT_KEY"),
              std::string::npos);
    // The variable beats the key file, so it has to go before the file's own error can show.
    env_.Set("KELVANE_VAULT_KEY", std::nullopt);
    WriteKeyFile(value);
    const std::string message = MessageOf([] { VaultKey(); });
    EXPECT_NE(message.find(folder_ + "/vault.key"), std::string::npos) << message;
    EXPECT_NE(message.find("malformed"), std::string::npos) << message;
  }
}

TEST_F(VaultKeyTest, UnreadableKeyFileReportsTheSystemsReason) {
  // A directory in the file's place makes reading fail for root too, which removed permissions
  // would not.
  fs::create_directory(folder_ + "/vault.key");
  const std::string message = MessageOf([] { VaultKey(); });
  EXPECT_NE(message.find(folder_ + "/vault.key"), std::string::npos) << message;
  EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
}

TEST(ConfigFolder, FollowsTheRedirectionThenTheBaseDirectoryRules) {
  struct Case {
    const char* redirected;
    const char* xdg;
    const char* expected;
    const char* userConfigHome;  // every program's base folder; the redirection is the program's own
  };
  // A redirection is used exactly as given, while the base folders get two subfolders appended.
  // The third case shows that an empty redirection counts as none.
  const Case cases[] = {
      {"/tmp/kelvane-tests", "/xdg", "/tmp/kelvane-tests", "/xdg"},
      {nullptr, "/xdg", "/xdg/Orvesta/Kelvane", "/xdg"},
      {"", "/xdg", "/xdg/Orvesta/Kelvane", "/xdg"},
      {nullptr, nullptr, "/home/me/.config/Orvesta/Kelvane", "/home/me/.config"},
      {nullptr, "relative/xdg", "/home/me/.config/Orvesta/Kelvane", "/home/me/.config"},  // not absolute: ignored
  };
  for (const auto& c : cases) {
    EnvironmentGuard env;
    env.Set("HOME", "/home/me");
    env.Set("KELVANE_CONFIG_HOME", c.redirected ? std::optional<std::string>(c.redirected) : std::nullopt);
    env.Set("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
    EXPECT_EQ(ConfigFolder(), c.expected);
    EXPECT_EQ(UserConfigHome(), c.userConfigHome);
  }
}

}  // namespace
}  // namespace kelvane

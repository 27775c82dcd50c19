// kelvane-cli clip on a private X server, the clipboard read by another program (xclip) while the
// command runs and after it ended; without a display it fails at once. Waits are for conditions.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "process_memory.h"
#include "vault_builder.h"
#include "x_server.h"

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// One xclip read of the clipboard in target; empty when it fails or takes over two seconds.
std::string ReadClipboard(const std::string& target = "UTF8_STRING") {
  const std::string command = "timeout 2 xclip -selection clipboard -o -t " + target + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

CliResult RunWithPassword(const std::vector<std::string>& args) {
  CliRun run;
  run.args = args;
  run.input = "pw\n";
  return RunCli(run);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kelvane-clip-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    vault_ = folder_ + "/v.kvl";
    test::WriteVaultFile(vault_, "pw", test::FillSampleVault);
  }
  void TearDown() override {
    if (user_ > 0) {
      ::kill(user_, SIGTERM);
      ::waitpid(user_, nullptr, 0);
    }
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  void StartServer() {
    server_ = std::make_unique<test::XServer>(folder_ + "/xvfb.log");
    ASSERT_FALSE(server_->Display().empty()) << server_->Log();
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");  // the tests' offscreen platform would keep the copy in kelvane-clip
  }

  // kelvane-cli clip with the master password on stdin, run in the background. On a loaded machine
  // the X server now and then refuses a new client that it answers a moment later: such a start is
  // tried again, as the end-to-end scripts do.
  std::future<CliResult> Clip(std::vector<std::string> args, const std::string& password = "pw") {
    args.insert(args.begin(), {"clip", vault_});
    args.push_back("--password-stdin");
    return std::async(std::launch::async, [args, password] {
      const auto refused = [](const CliResult& run) {
        return run.err.find("could not connect to display") != std::string::npos;
      };
      const auto run = [&] { return RunCli(CliRun{args, password + "\n", nullptr, nullptr, {}}); };
      CliResult result = run();
      for (int attempt = 1; attempt < 5 && refused(result); ++attempt) result = run();
      return result;
    });
  }

  // Another program takes the clipboard with text, as the user's copy elsewhere does.
  void UserCopies(const std::string& text) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("xclip"), const_cast<char*>("-selection"), const_cast<char*>("clipboard"),
                    const_cast<char*>("-i"), const_cast<char*>("-quiet"), nullptr};
    ASSERT_EQ(::posix_spawnp(&user_, "xclip", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
  }

  std::string folder_, vault_;
  std::unique_ptr<test::XServer> server_;
  pid_t user_ = -1;
};

TEST_F(ClipTest, TheFieldIsOnTheClipboardWhileItRunsMarkedSecretAndGoneAfterItsTimeout) {
  StartServer();
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"Bank"}, "s3cr\xC3\xA9t"},  // the password by default, as UTF-8
      {{"Bank", "account"}, "me"},  // any field, its name in any letter case
      {{"Visa", "--cards"}, "4111 1111 1111 1111"},
      {{"Visa", "Pin", "--cards"}, "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", "3"});
    std::future<CliResult> run = Clip(args);
    EXPECT_TRUE(WaitFor([&] { return ReadClipboard() == c.text || run.wait_for(0s) == std::future_status::ready; }));
    ASSERT_NE(run.wait_for(0s), std::future_status::ready) << "clip ended early: " << run.get().err;
    EXPECT_EQ(ReadClipboard("x-kde-passwordManagerHint"), "secret");
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const CliResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadClipboard(), "");
  }
}

// While clip waits for its time to run out, neither it nor its clipboard keeper holds the master
// password or any secret but the one copied (the keeper must hold that one, clip need not).
TEST_F(ClipTest, WhileItWaitsNoOtherSecretIsInItsMemory) {
  StartServer();
  const std::string copied = "Clipped7Secret";
  const std::vector<std::string> others = {"Other4PasswordQ", "Other5UserFieldW", "6011000990139424", "Pin8072Card"};
  const auto fill = [&](VaultDocument& vault) {
    test::AddRow(vault.passwordEntries, {{"Description", "Bank"}, {"Password", copied}});
    test::AddRow(vault.passwordEntries,
                 {{"Description", "Mail"}, {"Password", others[0]}, {"User1", others[1]}});
    test::AddRow(vault.cardEntries, {{"Description", "Visa"}, {"Number", others[2]}, {"Pin", others[3]}});
  };
  struct Case {
    VaultFormat format;
    std::string master;  // short ones live inside their string objects, long ones on the heap
  };
  const Case cases[] = {{VaultFormat::Compatible, "Kq7vMasterZx93"},
                        {VaultFormat::Sealed, "Kq7vMasterZx93-long-enough-for-the-heap"}};
  for (const auto& [format, master] : cases) {
    SCOPED_TRACE(master);
    test::WriteVaultFile(vault_, master, fill, format);
    std::future<CliResult> run = Clip({"Bank", "--timeout", "600"}, master);
    ASSERT_TRUE(WaitFor([&] { return ReadClipboard() == copied || run.wait_for(0s) == std::future_status::ready; }));
    ASSERT_NE(run.wait_for(0s), std::future_status::ready) << "clip ended early: " << run.get().err;
    const std::vector<pid_t> cli = ChildrenNamed(::getpid(), "kelvane-cli");
    ASSERT_EQ(cli.size(), 1u);
    const std::vector<pid_t> keeper = ChildrenNamed(cli[0], "kelvane-clip");
    ASSERT_EQ(keeper.size(), 1u);
    // Once clip has handed the text over it only waits for its keeper.
    ASSERT_TRUE(WaitFor([&] { return BlockedInSystemCall(cli[0]) == SYS_wait4; }))
        << "clip is not waiting for kelvane-clip";

    std::vector<std::string> notInClip = others;
    notInClip.insert(notInClip.end(), {master, copied});
    const MemoryScan clip = ScanMemory(cli[0], notInClip);
    std::vector<std::string> notInKeeper = others;
    notInKeeper.push_back(master);
    const MemoryScan kept = ScanMemory(keeper[0], notInKeeper);
    UserCopies("done");  // ends the wait
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get().exitCode, 0);
    ::kill(user_, SIGTERM);
    ::waitpid(user_, nullptr, 0);
    user_ = -1;
    if (!clip.failure.empty()) GTEST_SKIP() << "reading another process's memory is not permitted: " << clip.failure;
    EXPECT_EQ(clip.found, std::vector<std::string>()) << "in kelvane-cli";
    EXPECT_EQ(kept.failure, "");
    EXPECT_EQ(kept.found, std::vector<std::string>()) << "in kelvane-clip";
  }
}

TEST_F(ClipTest, TheUsersLaterCopyEndsItEarlyAndStays) {
  StartServer();
  std::future<CliResult> run = Clip({"Bank", "--timeout", "600"});
  ASSERT_TRUE(WaitFor([&] {
    return ReadClipboard() == "s3cr\xC3\xA9t" || run.wait_for(0s) == std::future_status::ready;
  })) << "clipboard: " << ReadClipboard() << ", targets: " << ReadClipboard("TARGETS");
  ASSERT_NE(run.wait_for(0s), std::future_status::ready) << "clip ended early: " << run.get().err;
  UserCopies("mine");
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "clip still runs after losing the clipboard";
  EXPECT_EQ(run.get().exitCode, 0);
  EXPECT_EQ(ReadClipboard(), "mine");
}

// A clipboard manager takes the clipboard over with the same text: kelvane-clip no longer owns it
// but the text is still the secret, so it waits for its timeout and clears it then.
TEST_F(ClipTest, TheSameTextTakenOverByAnotherProgramIsClearedAtTheTimeout) {
  StartServer();
  std::future<CliResult> run = Clip({"Bank", "--timeout", "5"});  // the take-over comes well within it
  ASSERT_TRUE(WaitFor([&] {
    return ReadClipboard() == "s3cr\xC3\xA9t" || run.wait_for(0s) == std::future_status::ready;
  })) << "clipboard: " << ReadClipboard();
  UserCopies("s3cr\xC3\xA9t");
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(run.get().exitCode, 0);
  EXPECT_EQ(ReadClipboard(), "");
  EXPECT_TRUE(WaitFor([&] { return ::waitpid(user_, nullptr, WNOHANG) == user_; })) << "xclip still serves it";
  user_ = -1;
}

TEST_F(ClipTest, RefusalsNameWhatIsWrong) {
  StartServer();
  struct Case {
    std::vector<std::string> args;
    bool display;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"clip", "v.kvl", "Bank", "--password-stdin"}, false, 1,
       "kelvane-cli: clip needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      {{"clip", "v.kvl", "Bank", "Colour", "--password-stdin"}, true, 1, "kelvane-cli: A password entry has no field \"Colour\"\n"},
      {{"clip", "v.kvl", "Nowhere", "--password-stdin"}, true, 1, "kelvane-cli: There is no password entry \"Nowhere\"\n"},
      {{"clip", "v.kvl", "Bank", "--timeout", "0"}, true, 2, "kelvane-cli: --timeout takes whole seconds from 1 to 3600, not \"0\"\n"},
      {{"clip", "v.kvl", "Bank", "--timeout", "x"}, true, 2, "kelvane-cli: --timeout takes whole seconds from 1 to 3600, not \"x\"\n"},
  };
  const std::string display = std::getenv("DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.display)
      ::setenv("DISPLAY", display.c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    std::vector<std::string> args = c.args;
    args[1] = vault_;
    const CliResult result = RunWithPassword(args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(ReadClipboard(), "") << "nothing was copied";
}

}  // namespace
}  // namespace kelvane::testing

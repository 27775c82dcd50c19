// A vault being saved is killed at random moments; afterwards the file must open, holding either
// the previous or the new generation, never a broken one, and opening it removes what the killed
// save left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "storage/message_sink.h"
#include "storage/vault_document.h"
#include "../storage/vault_test_support.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 5000;
constexpr int kRounds = 50;

// The saver, started with its stdout on a pipe.
struct Saver {
  pid_t pid = -1;
  FILE* out = nullptr;

  Saver(const std::string& file, VaultFormat format) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl(KELVANE_SAVE_LOOP, KELVANE_SAVE_LOOP, file.c_str(), std::to_string(kRows).c_str(),
              format == VaultFormat::Sealed    ? "sealed"
              : format == VaultFormat::Format2 ? "2"
                                               : "compatible",
              nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    out = ::fdopen(fds[0], "r");
  }
  std::string Line() {
    char buffer[64];
    return std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
  }
  void Kill() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(out);
  }
};

// The generation a vault file holds (the number of its categories), or -1 when it does not open.
int OpenGeneration(const std::string& file) {
  FakeMessages messages;
  FakePrompt prompt;
  prompt.answers = {true};
  prompt.typed = "pw";  // the password of the sealed and format-2 vaults
  VaultDocument vault;
  vault.SetMessageSink(&messages);
  vault.SetPasswordDlg(&prompt);
  try {
    vault.OpenFile(file);
  } catch (const std::exception&) {
    return -1;
  }
  if (!messages.exceptions.empty() || vault.passwordEntries.RecordCount() != kRows) return -1;
  return vault.passwordCategories.RecordCount();
}

// The temporary files of saves in a folder.
std::vector<std::string> TempFiles(const ScratchFolder& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : dir.Names()) {
    if (std::filesystem::path(name).extension() == ".tmp") temps.push_back(name);
  }
  return temps;
}

class VaultKill : public ::testing::TestWithParam<VaultFormat> {};

INSTANTIATE_TEST_SUITE_P(Formats, VaultKill,
                         ::testing::Values(VaultFormat::Compatible, VaultFormat::Sealed,
                                           VaultFormat::Format2),
                         FormatName);

TEST_P(VaultKill, AKilledSaveAlwaysLeavesAVaultThatOpens) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";

  // How long one save takes here, so the kills spread over whole saves.
  Saver probe(file, GetParam());
  ASSERT_EQ(probe.Line(), "ready\n");
  ASSERT_EQ(probe.Line(), "saved 1\n");
  const auto start = Clock::now();
  ASSERT_EQ(probe.Line(), "saved 2\n");
  const auto saveTime = Clock::now() - start;
  probe.Kill();
  std::printf("one save: %ld ms\n", static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(saveTime).count()));

  std::mt19937 random(std::random_device{}());
  const auto seed = random();
  random.seed(seed);
  std::uniform_int_distribution<long> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 3);
  int opened = 0;
  for (int round = 0; round < kRounds; ++round) {
    Saver saver(file, GetParam());
    ASSERT_EQ(saver.Line(), "ready\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    saver.Kill();
    const int generation = OpenGeneration(file);
    ASSERT_GE(generation, 1) << "round " << round << " (seed " << seed << "): the vault does not open";
    EXPECT_EQ(IsSealedVault(std::span(reinterpret_cast<const std::uint8_t*>(ReadFile(file).data()), 16)),
              GetParam() != VaultFormat::Compatible)
        << "round " << round;
    // No writer is left, so no temporary file may outlive the open (each is a partial vault).
    EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty()) << "round " << round;
    ++opened;
  }
  EXPECT_EQ(opened, kRounds);
  // The first replaced version became the backup and stayed whole (a sealed vault's first save
  // in each process writes it anew: its password is new to that process, and it is generation 1).
  EXPECT_EQ(OpenGeneration(dir / "v.~kv"), 1);
}

}  // namespace
}  // namespace kelvane

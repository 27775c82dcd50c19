#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "browser/link/link_wire.h"

extern char** environ;

namespace kelvane::test {

HostProcess::HostProcess(const std::string& host_path, Answer answer, const std::string& parent)
    : answer_(std::move(answer)) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> arguments;
  if (!parent.empty()) arguments = {parent, "-c", "\"$0\" \"$@\"; exit $?"};
  arguments.insert(arguments.end(), {host_path, "chrome-extension://test/"});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + arguments[0]);
  to_host_ = in[1];
  from_host_ = out[0];
  reader_ = std::thread([this] { ReadLoop(); });
}

HostProcess::~HostProcess() {
  if (!exit_code_ && CloseAndWait() < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (from_host_ >= 0) ::close(from_host_);
}

void HostProcess::ReadLoop() {
  link::FrameReader reader;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(from_host_, buffer, sizeof buffer);
    if (n <= 0) return;
    reader.Append(buffer, static_cast<std::size_t>(n));
    while (auto message = reader.Next()) {
      std::optional<std::string> reply;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(*message);
      }
      if (answer_) reply = answer_(*message);
      if (reply) SendRaw(link::Frame(*reply));
    }
  }
}

void HostProcess::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (to_host_ >= 0) link::WriteAll(to_host_, bytes);
}

int HostProcess::CloseAndWait(int timeout_ms) {
  if (exit_code_) return *exit_code_;
  {
    std::lock_guard<std::mutex> lock(write_mutex_);
    if (to_host_ >= 0) ::close(to_host_);
    to_host_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *exit_code_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::vector<std::string> HostProcess::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool WaitFor(const std::function<bool()>& predicate, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kelvane::test

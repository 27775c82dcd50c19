#pragma once
// Test helpers around a real kelvane-browser-host: the host started with pipes for its stdin
// and stdout, and a stand-in browser that reads its messages and answers them.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class HostProcess {
 public:
  // Replies to one message from the host, or nothing to stay silent.
  using Answer = std::function<std::optional<std::string>(const std::string& message)>;

  // Starts the host; the stand-in browser answers each message with answer. With a shell for
  // parent, the host runs as that shell's child and so names its service after the shell's
  // file name (a copy of the shell named "chromium" makes it serve "chromium").
  HostProcess(const std::string& host_path, Answer answer, const std::string& parent = {});
  ~HostProcess();  // closes the browser's end and waits for the host

  // The browser closes its end; returns the host's exit code (-1 if it did not end in time).
  int CloseAndWait(int timeout_ms = 5000);
  std::vector<std::string> Received();
  pid_t Pid() const { return pid_; }
  // Writes raw bytes to the host as the browser would.
  void SendRaw(const std::string& bytes);

 private:
  void ReadLoop();

  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  Answer answer_;
  std::thread reader_;
  std::mutex mutex_;
  std::mutex write_mutex_;
  std::vector<std::string> received_;
  std::optional<int> exit_code_;
};

// Waits until predicate holds, polling, for at most timeout_ms.
bool WaitFor(const std::function<bool()>& predicate, int timeout_ms);

}  // namespace kelvane::test

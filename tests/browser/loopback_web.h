#pragma once
// What the end-to-end runs against real browsers share: a web server on 127.0.0.1 whose pages the
// test gives, and processes started and ended by their ids, with their output kept in a log.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

// One request as the server read it.
struct WebRequest {
  std::string method;  // "GET", "POST"
  std::string path;    // with its query
  std::string host;    // the Host header: the name the browser asked for, with its port
};

struct WebReply {
  std::string status = "200 OK";
  std::string body;  // text/html
};

// Serves until destroyed. Each connection is served on its own: Chromium opens sockets ahead of
// its requests, and a server that waited on such an idle socket stalled every page behind it.
class LoopbackServer {
 public:
  using Pages = std::function<WebReply(const WebRequest&)>;
  explicit LoopbackServer(Pages pages);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  // Each request line with its host and the milliseconds since the server started.
  std::string Log();

 private:
  void Accept();
  void Serve(int fd);

  Pages pages_;
  int listen_ = -1;
  int port_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::string log_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the accepting thread only, until it is joined
};

// Starts args[0] with standard input from /dev/null and its output appended to log; fds[i]
// becomes its descriptor 3 + i. -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const std::vector<int>& fds = {});
// Asks the process to end, then insists; always reaps it.
void Stop(pid_t pid);
// The end of a log file, for a failure's report.
std::string Tail(const std::string& file);

}  // namespace kelvane::test

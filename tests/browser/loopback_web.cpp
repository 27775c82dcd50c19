/*
 * Serves test pages over HTTP on a loopback port, and starts and stops child processes that write
 * to a log file. One thread accepts connections and gives each its own thread, which reads one
 * request, logs it, gets the page from the callback, replies and closes. The stop flag is checked
 * between polls of at most 100 ms, so the destructor can join them all. The callback runs outside
 * the log's mutex, possibly on several threads at once.
 */
#include "loopback_web.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace kelvane::test {

namespace {

using namespace std::chrono_literals;

// Searching from the first line break skips the request line. Names match in any letter case; an
// absent header and an empty one both give "".
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (head.size() < at + name.size() + 1) break;
    // Testing the colon first keeps a longer header name that merely begins with name from
    // matching.
    bool same = head[at + name.size()] == ':';
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(head[at + i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (!same) continue;
    std::size_t begin = at + name.size() + 1;
    while (begin < head.size() && head[begin] == ' ') ++begin;
    return head.substr(begin, head.find("\r\n", begin) - begin);
  }
  return {};
}

}  // namespace

LoopbackServer::LoopbackServer(Pages pages) : pages_(std::move(pages)) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses listen_ at once.
  thread_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // The accepting thread goes first: it alone adds to connections_, which must not grow during the
  // loop below.
  thread_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listen_);
}

std::string LoopbackServer::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void LoopbackServer::Accept() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Answers one whole request (a form's body read too); a connection that never completes one is
// closed unanswered.
void LoopbackServer::Serve(int fd) {
  std::string request;
  char buffer[2048];
  // With "POST /f HTTP/1.1", "Content-Length: 3" and a blank line, end is 35 and the body starts
  // at 39, so the request is whole at 42 bytes. Without a length the headers are enough.
  const auto complete = [&] {
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string length = HeaderValue(request.substr(0, end + 2), "Content-Length");
    return request.size() >= end + 4 + (length.empty() ? 0 : std::stoul(length));
  };
  while (!stop_ && !complete()) {
    pollfd r{fd, POLLIN, 0};
    if (::poll(&r, 1, 100) != 1) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // The loop also ends on stop, on a closed connection or on an error, so completeness is tested
  // again.
  if (!complete()) {
    ::close(fd);
    return;
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  WebRequest asked;
  asked.method = line.substr(0, line.find(' '));
  // "GET /a?b=1 HTTP/1.1" gives the path "/a?b=1", query included.
  const std::size_t pathStart = line.find(' ') + 1;
  asked.path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
  asked.host = HeaderValue(request.substr(0, request.find("\r\n\r\n") + 2), "Host");
  {
    std::lock_guard lock(mutex_);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    log_ += std::to_string(ms.count()) + " ms: " + line + " (" + asked.host + ")\n";
  }
  const WebReply page = pages_(asked);
  const std::string reply = "HTTP/1.1 " + page.status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(page.body.size()) + "\r\nConnection: close\r\n\r\n" + page.body;
  ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(fd);
}

// args[0] must be the program's path, as PATH is not searched. Returns -1 when the start fails.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const std::vector<int>& fds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the opening of 1, so that errors land in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Descriptors {7, 9} become 3 and 4 in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[i], 3 + static_cast<int>(i));
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void Stop(pid_t pid) {
  // Spawn's -1 must not get through: kill would signal every process it may.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Also reaps the child, so pid must be this process's own.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string Tail(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Of 25000 bytes, the last 20000 are kept; an unreadable file gives "".
  return text.size() > 20000 ? text.substr(text.size() - 20000) : text;
}

}  // namespace kelvane::test

// The host relay and the program's link client over a real socket, with a stand-in browser.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "browser/desktop_entries.h"
#include "browser/host/relay.h"
#include "browser/link/link_instances.h"
#include "browser/link/link_wire.h"
#include "browser/link_client.h"
#include "browser/linux_browser_platform.h"
#include "host_process.h"
#include "platform/private_folder.h"
#include "squatter.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using test::HostProcess;
using test::WaitFor;

// The host names its service after the browser that started it; this test program is no browser.
const QString kService = "browser";

QJsonObject Parse(const std::string& message) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
}

std::string Reply(const QJsonObject& request, const QJsonValue& reply) {
  QJsonObject out;
  out["id"] = request["id"];
  out["reply"] = reply;
  return QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString();
}

// Answers "<name>|<topic>|<item>"; item "null" gets a null reply and "silent" none at all.
HostProcess::Answer Echo(const QString& name) {
  return [name](const std::string& message) -> std::optional<std::string> {
    const QJsonObject request = Parse(message);
    const QString item = request["item"].toString();
    if (item == "silent") return std::nullopt;
    if (item == "null") return Reply(request, QJsonValue::Null);
    return Reply(request, name + "|" + request["topic"].toString() + "|" + item);
  };
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
  }

  std::string Folder() const { return PrivateSocketFolder(); }
  std::string Socket() const { return link::SocketPath(Folder(), kService.toStdString()); }

  // What one fresh conversation gets back for item, or "(none)".
  std::string Ask(const QString& item, std::chrono::milliseconds timeout = 2000ms) {
    LinkClient client;
    if (!client.Open(kService, "WWW_GetWindowInfo", {})) return "(not connected)";
    const auto reply = client.Request(item, timeout);
    return reply ? reply->toStdString() : "(none)";
  }

  bool Answers(const std::string& expected) {
    return WaitFor([&] { return Ask("x") == expected; }, 5000);
  }

  QTemporaryDir dir_;
};

TEST_F(Link, RequestsReachTheBrowserAndRepliesComeBack) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));

  LinkClient client;
  ASSERT_TRUE(client.Open(kService, "WWW_OpenURL", {}));
  EXPECT_EQ(client.Request("http://a/,,0xffffffff,0", 2s), "A|WWW_OpenURL|http://a/,,0xffffffff,0");
  EXPECT_EQ(client.Request("second", 2s), "A|WWW_OpenURL|second");
  EXPECT_EQ(client.Request("null", 2s), std::nullopt);
  EXPECT_TRUE(client.IsOpen());
  // No answer in time: nothing, and the conversation is over.
  EXPECT_EQ(client.Request("silent", 200ms), std::nullopt);
  EXPECT_FALSE(client.IsOpen());

  const auto received = host.Received();
  ASSERT_GE(received.size(), 4u);
  const QJsonObject first = Parse(received[received.size() - 4]);
  const QJsonObject second = Parse(received[received.size() - 3]);
  EXPECT_EQ(first["topic"], "WWW_OpenURL");
  EXPECT_EQ(first["item"], "http://a/,,0xffffffff,0");
  EXPECT_EQ(second["id"].toInteger(), first["id"].toInteger() + 1);
}

TEST_F(Link, ARepliesForAnotherRequestIsNotTakenForTheAnswer) {
  HostProcess* host_ptr = nullptr;
  HostProcess host(KELVANE_BROWSER_HOST, [&](const std::string& message) -> std::optional<std::string> {
    QJsonObject request = Parse(message);
    QJsonObject stale = request;
    stale["id"] = request["id"].toInteger() - 1;
    host_ptr->SendRaw(link::Frame(Reply(stale, "stale")));
    return Reply(request, "fresh");
  });
  host_ptr = &host;
  ASSERT_TRUE(Answers("fresh"));
}

TEST_F(Link, WithoutALiveHostTheLinkIsNotConnected) {
  EXPECT_EQ(Ask("x"), "(not connected)");
  // A dead host's socket file is still there: still not connected, and no wait.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, Socket().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_EQ(Ask("x"), "(not connected)");
  LinkClient client;
  EXPECT_FALSE(client.Open("../browser", "WWW_GetWindowInfo", {}));
  EXPECT_FALSE(client.Open("", "WWW_GetWindowInfo", {}));
  // A host started later cleans the stale file up and serves.
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  EXPECT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
}

TEST_F(Link, ABrowserThatRefusesToRunSaysWhyAtOnce) {
  // As Chromium does when started as root without its sandbox switch.
  const QString refusing = dir_.filePath("refusing-browser");
  {
    QFile script(refusing);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'Running as root without --no-sandbox is not supported.' >&2\nexit 1\n");
  }
  QFile::setPermissions(refusing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  struct Case {
    QString program;
    QString status;
    QString said;
  };
  const Case cases[] = {{refusing, "1", "Running as root without --no-sandbox is not supported."},
                        {dir_.filePath("no-such-browser"), "127", "not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.toStdString());
    LinkClient client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Open(kService, "WWW_Activate", c.program));
    // Told as soon as the browser ended, not after the whole wait for its link.
    EXPECT_LT(std::chrono::steady_clock::now() - start, LinkClient::kLaunchWait);
    const std::string failure = client.LaunchFailure().toStdString();
    EXPECT_NE(failure.find("The web browser " + c.program.toStdString() + " could not be started: it ended with exit status " +
                           c.status.toStdString() + "."),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find(c.said.toStdString()), std::string::npos) << failure;
    // A browser that is there answers, and the next Open starts without the old failure.
    HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
    ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
    EXPECT_TRUE(client.Open(kService, "WWW_Activate", c.program));
    EXPECT_TRUE(client.LaunchFailure().isEmpty());
  }
}

TEST_F(Link, AHostEndsWithItsBrowserAndTakesItsSocketAlong) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  EXPECT_EQ(host.CloseAndWait(), 0);
  struct stat st {};
  EXPECT_NE(::lstat(Socket().c_str(), &st), 0);
  EXPECT_EQ(Ask("x"), "(not connected)");
  // The link folder is the user's alone.
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Link, ASecondHostLeavesTheSocketAloneAndTakesOverLater) {
  HostProcess first(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  HostProcess second(KELVANE_BROWSER_HOST, Echo("B"));
  // The second host answers on its own instance's socket: its loop runs, and it has tried to take
  // the service's name at its start and at each turn of the loop since.
  const QString secondInstance = QString::fromStdString(link::InstanceName(kService.toStdString(), second.Pid()));
  LinkClient toSecond;
  ASSERT_TRUE(WaitFor([&] { return toSecond.Open(secondInstance, "WWW_GetWindowInfo", {}); }, 5000));
  ASSERT_EQ(toSecond.Request("x", 2s), "B|WWW_GetWindowInfo|x");
  EXPECT_EQ(Ask("x"), "A|WWW_GetWindowInfo|x");
  const std::size_t asked = second.Received().size();
  EXPECT_EQ(second.Received().size(), asked);
  // Its next try, a second later, finds the name free.
  EXPECT_EQ(first.CloseAndWait(), 0);
  EXPECT_TRUE(Answers("B|WWW_GetWindowInfo|x"));
}

// Answers like Echo, and the focus-time question with the time it is given.
HostProcess::Answer FocusedAt(const QString& name, const std::atomic<qint64>& focusTime) {
  return [name, &focusTime](const std::string& message) -> std::optional<std::string> {
    const QJsonObject request = Parse(message);
    if (request["topic"].toString().toStdString() == link::kFocusTimeTopic) {
      return Reply(request, QString::number(focusTime.load()));
    }
    return Echo(name)(message);
  };
}

// Two browsers of one kind (two profiles): each host serves its own instance, and the program
// talks to the one whose window gained focus last; a host that is gone drops out.
TEST_F(Link, TheInstanceWhoseWindowGainedFocusLastAnswers) {
  std::atomic<qint64> focusA{1000}, focusB{2000};
  HostProcess a(KELVANE_BROWSER_HOST, FocusedAt("A", focusA));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  auto b = std::make_unique<HostProcess>(KELVANE_BROWSER_HOST, FocusedAt("B", focusB));
  LinuxBrowserPlatform platform(DesktopEntries({}, {}, {}));
  const auto ask = [&platform]() -> std::string {
    if (!platform.LinkOpen(kService, "WWW_GetWindowInfo", {})) return "(not connected)";
    const auto reply = platform.LinkRequest("x", 2s);
    platform.LinkClose();
    return reply ? reply->toStdString() : "(none)";
  };
  EXPECT_TRUE(WaitFor([&] { return ask() == "B|WWW_GetWindowInfo|x"; }, 5000)) << ask();
  focusA = 3000;
  EXPECT_EQ(ask(), "A|WWW_GetWindowInfo|x");
  focusB = 4000;
  EXPECT_EQ(ask(), "B|WWW_GetWindowInfo|x");
  EXPECT_EQ(Ask("x"), "A|WWW_GetWindowInfo|x") << "the service's own name stays with the first host";

  const pid_t gone = b->Pid();
  EXPECT_EQ(b->CloseAndWait(), 0);
  b.reset();
  struct stat st {};
  EXPECT_NE(::lstat(link::SocketPath(Folder(), link::InstanceName(kService.toStdString(), gone)).c_str(), &st), 0)
      << "a host takes its instance socket along";
  // A socket file left by a host that was killed is passed over.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, link::SocketPath(Folder(), link::InstanceName(kService.toStdString(), gone)).c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_EQ(ask(), "A|WWW_GetWindowInfo|x");
  EXPECT_EQ(link::InstanceNames(Folder(), kService.toStdString()).size(), 2u);
}

// A connection on which raw frames can be written.
int RawConnection(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the host closes the connection within timeout_ms without sending anything.
bool ClosedByHost(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  char c;
  // Closed with our message still unread, the end is a reset rather than a plain end of stream.
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A message object whose deepest value sits depth levels down (the object itself is level 1).
std::string Nested(int depth, int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"x":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

bool SendFrame(int fd, const std::string& message) {
  const std::string frame = link::Frame(message);
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

TEST_F(Link, OnlyWholeJsonObjectsReachTheBrowser) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  const std::size_t before = host.Received().size();

  struct Case {
    std::string message;
    bool passed;
  };
  const Case cases[] = {
      {R"({"id":1,"topic":"WWW_GetWindowInfo","item":"0xffffffff"})", true},
      {Nested(kelvane::link::kMaxMessageDepth, 2), true},
      {"{\"id\":3,\"item\":\"caf\u00e9 \\ud83d\\ude00 \xc3\xa9\"}", true},
      {" {\"id\":4} \n", true},
      {"not json", false},
      {"{oops}", false},
      {"", false},
      {"[1,2]", false},
      {"\"text\"", false},
      {"42", false},
      {"{} x", false},
      {"{}{}", false},
      {"{\"a\":1,}", false},
      {"{\"bad\xff utf8\"}", false},
      {"{\"overlong\xc0\xaf\"}", false},
      {R"({"lone":"\ud800"})", false},
      {"{\"raw\ttab\":1}", false},
      {R"({"big":1e999})", false},
      {Nested(kelvane::link::kMaxMessageDepth + 1, 5), false},
      {Nested(30000, 6), false},
      // Which "id" counts differs from reader to reader: the reply could go to a program that did not ask.
      {R"({"id":8,"topic":"t","id":[1]})", false},
      {R"({"id":9,"id":9})", false},
      {R"({"x":{"id":1},"id":10})", true},
      // Last, so that once it is through, every case before it on the connection has been handled.
      {R"({"id":7,"item":"last"})", true},
  };
  const int fd = RawConnection(Socket());
  ASSERT_GE(fd, 0);
  std::vector<std::string> passed;
  for (const Case& c : cases) {
    ASSERT_TRUE(SendFrame(fd, c.message)) << c.message.substr(0, 60);
    if (c.passed) passed.push_back(c.message);
  }
  ASSERT_TRUE(WaitFor([&] { return host.Received().size() >= before + passed.size(); }, 5000));
  ::close(fd);
  const auto received = host.Received();
  ASSERT_EQ(received.size(), before + passed.size());
  for (std::size_t i = 0; i < passed.size(); ++i) EXPECT_EQ(received[before + i], passed[i]);
}

TEST_F(Link, OversizedMessagesEndTheConversation) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  const std::size_t before = host.Received().size();

  const int fd = RawConnection(Socket());
  ASSERT_GE(fd, 0);
  const std::uint32_t huge = 1u << 24;
  std::string header(4, '\0');
  std::memcpy(header.data(), &huge, 4);
  ASSERT_EQ(::send(fd, header.data(), 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(ClosedByHost(fd, 3000)) << "a message over the cap ends the connection";
  ::close(fd);
  EXPECT_EQ(host.Received().size(), before);

  // The browser side is trusted no further: a message over the cap ends the host.
  host.SendRaw(header);
  EXPECT_TRUE(WaitFor([&] { return Ask("z") == "(not connected)"; }, 3000));
  EXPECT_EQ(host.CloseAndWait(), 1);
}

// A program that sends its message a byte at a time neither keeps others waiting nor holds its
// place for long: the host drops it a few seconds after the message's first byte.
TEST_F(Link, AProgramTricklingItsMessageHoldsNobodyUp) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));

  const int slow = RawConnection(Socket());
  ASSERT_GE(slow, 0);
  // Served once, so the host has taken it in before it starts to trickle.
  ASSERT_TRUE(SendFrame(slow, R"({"id":1,"topic":"t","item":"first"})"));
  pollfd served{slow, POLLIN, 0};
  ASSERT_EQ(::poll(&served, 1, 3000), 1);
  char reply[256];
  ASSERT_GT(::recv(slow, reply, sizeof reply, 0), 0);

  const std::string trickle = link::Frame(R"({"id":2,"topic":"t","item":"trickled, never whole in time"})");
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> dropped{false};
  std::thread trickler([&] {
    // One byte, then the next when 200 ms passed without the host closing the connection.
    while (sent < trickle.size()) {
      if (::send(slow, &trickle[sent], 1, MSG_NOSIGNAL) != 1) break;
      ++sent;
      pollfd p{slow, POLLIN, 0};
      if (::poll(&p, 1, 200) == 1) break;
    }
    dropped = ClosedByHost(slow, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return sent >= 2; }, 3000));
  EXPECT_EQ(Ask("quick", 1000ms), "A|WWW_GetWindowInfo|quick");
  EXPECT_FALSE(dropped) << "the answer came while the other program was still trickling";
  trickler.join();
  ::close(slow);
  EXPECT_TRUE(dropped);
  EXPECT_LT(sent, trickle.size()) << "dropped before its message was whole";
  for (const std::string& message : host.Received()) EXPECT_EQ(message.find("trickled"), std::string::npos);
}

TEST_F(Link, APeerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  const std::size_t before = host.Received().size();
  // Open the way so that only the host's own check stands between the other user and the link.
  // (Paths first: looking the folder up closes it again.)
  const std::string folder = Folder();
  const std::string path = Socket();
  ASSERT_EQ(::chmod(dir_.path().toUtf8().constData(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  const std::string frame = link::Frame(R"({"id":1,"topic":"WWW_GetWindowInfo","item":"0xffffffff"})");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = RawConnection(path);
    if (fd < 0) ::_exit(1);
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    ::_exit(ClosedByHost(fd, 3000) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: could not connect, 2: not closed, 3: setuid failed";
  EXPECT_EQ(host.Received().size(), before);
}

// A link folder that another user made first (in a runtime folder open to all) is never used:
// the host names it and ends, the program does not connect, and the other user gets nothing.
TEST_F(Link, AFolderOfAnotherUserIsRefusedByHostAndProgram) {
  ASSERT_EQ(::chmod(dir_.path().toUtf8().constData(), 01777), 0);
  const std::string squatted = dir_.path().toStdString() + "/kelvane";
  test::Squatter squatter;
  if (const std::string why = squatter.Start(link::SocketPath(squatted, kService.toStdString())); !why.empty()) {
    GTEST_SKIP() << why;
  }
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  EXPECT_EQ(host.CloseAndWait(), 1);
  EXPECT_EQ(Ask("x"), "(not connected)");
  try {
    PrivateSocketFolder();
    ADD_FAILURE() << "the folder was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "not using " + squatted + " for Kelvane's sockets: it belongs to user 65534");
  }
  const test::Squatter::Haul haul = squatter.Stop();
  EXPECT_EQ(haul.connections, 0);
  EXPECT_EQ(haul.bytes, 0);
}

// Without a runtime folder the host and the program meet in the user's cache folder, whatever
// another user made and listens on in the shared temporary folder.
TEST_F(Link, WithoutARuntimeFolderOtherUsersFoldersInTheTemporaryFolderChangeNothing) {
  ASSERT_EQ(::chmod(dir_.path().toUtf8().constData(), 01777), 0);
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_CACHE_HOME", (dir_.path() + "/cache").toUtf8());
  const QByteArray tmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", dir_.path().toUtf8());
  const std::string tmpFolder = dir_.path().toStdString() + "/kelvane-" + std::to_string(::getuid());
  std::string why = test::MakeFoldersOfAnotherUser(tmpFolder);
  test::Squatter squatter;
  if (why.empty()) why = squatter.Start(link::SocketPath(tmpFolder, kService.toStdString()));
  if (why.empty()) {
    HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
    EXPECT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
    EXPECT_EQ(Folder().rfind(dir_.path().toStdString() + "/cache/kelvane/sockets-", 0), 0u) << Folder();
    const test::Squatter::Haul haul = squatter.Stop();
    EXPECT_EQ(haul.connections, 0);
    EXPECT_EQ(haul.bytes, 0);
  }
  qunsetenv("XDG_CACHE_HOME");
  if (tmp.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", tmp);
  if (!why.empty()) GTEST_SKIP() << why;
}

// The program's own socket for filling, played by the test: the extension's "kelvane" messages
// go there and its answers come back; with no program there the host answers for it; and a
// program on the host's socket cannot speak for Kelvane.
TEST_F(Link, RequestsForKelvaneReachTheProgramsSocketAndOnlyItsAnswersComeBack) {
  HostProcess host(KELVANE_BROWSER_HOST, Echo("A"));
  ASSERT_TRUE(Answers("A|WWW_GetWindowInfo|x"));
  const auto received = [&](const std::string& text) {
    return WaitFor(
        [&] {
          const auto all = host.Received();
          return std::find(all.begin(), all.end(), text) != all.end();
        },
        5000);
  };

  host.SendRaw(link::Frame(R"({"seq":1,"kelvane":{"pair":{}}})"));
  EXPECT_TRUE(received(R"({"kelvane":{"offline":true},"seq":1})")) << "no program: the host says so";

  const int program = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = link::SocketPath(Folder(), link::kProgramService);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(program, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(program, 4), 0);
  const std::string request = R"({"seq":2,"kelvane":{"assoc":"abc","box":"x"}})";
  host.SendRaw(link::Frame(request));
  pollfd p{program, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the host did not connect to the program's socket";
  const int conversation = ::accept(program, nullptr, nullptr);
  ASSERT_GE(conversation, 0);
  link::FrameReader reader;
  std::optional<std::string> arrived;
  for (auto until = std::chrono::steady_clock::now() + 5s;
       !arrived && std::chrono::steady_clock::now() < until;) {
    pollfd r{conversation, POLLIN, 0};
    if (::poll(&r, 1, 100) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::recv(conversation, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reader.Append(buffer, static_cast<std::size_t>(n));
    arrived = reader.Next();
  }
  EXPECT_EQ(arrived.value_or("(nothing)"), request);
  ASSERT_TRUE(SendFrame(conversation, R"({"seq":2,"kelvane":{"box":"answer"}})"));
  EXPECT_TRUE(received(R"({"seq":2,"kelvane":{"box":"answer"}})"))
      << "the program's answer reaches the browser";

  // On the host's own socket a "kelvane" message is dropped; the request after it passes.
  const int impostor = RawConnection(Socket());
  ASSERT_GE(impostor, 0);
  ASSERT_TRUE(SendFrame(impostor, R"({"seq":3,"kelvane":{"login":{"password":"forged"}}})"));
  ASSERT_TRUE(SendFrame(impostor, R"({"id":77,"topic":"WWW_GetWindowInfo","item":"marker"})"));
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& message : host.Received()) {
          if (message.find("marker") != std::string::npos) return true;
        }
        return false;
      },
      5000));
  for (const std::string& message : host.Received())
    EXPECT_EQ(message.find("forged"), std::string::npos) << message;
  ::close(impostor);
  ::close(conversation);
  ::close(program);
}

}  // namespace
}  // namespace kelvane

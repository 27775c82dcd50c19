// One window-info request through the real host and back. The stand-in browser answers at once,
// so this is the cost of the link itself: connect, frame, relay, match the reply. The end-to-end
// test prints the same round trip against a real browser.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "browser/browser_text.h"
#include "browser/link_client.h"
#include "host_process.h"

namespace {

using namespace std::chrono_literals;

std::optional<std::string> Answer(const std::string& message) {
  QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
  QJsonObject reply;
  reply["id"] = request["id"];
  reply["reply"] = R"("http://127.0.0.1:8080/some/page?x=1","A page title, with a comma")";
  return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

// A conversation per request, as WebBrowser holds them.
void BM_WindowInfoRoundTrip(benchmark::State& state) {
  QTemporaryDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);
  kelvane::test::HostProcess host(KELVANE_BROWSER_HOST, Answer);
  kelvane::LinkClient client;
  if (!kelvane::test::WaitFor([&] { return client.Open("browser", "WWW_GetWindowInfo", {}); }, 5000)) {
    state.SkipWithError("the host did not come up");
    return;
  }
  for (auto _ : state) {
    client.Open("browser", "WWW_GetWindowInfo", {});
    auto reply = client.Request("0xffffffff", 10s);
    client.Close();
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(kelvane::ParseReplyList(*reply));
  }
}
BENCHMARK(BM_WindowInfoRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

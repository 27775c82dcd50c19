// kelvane-browser-host: the native-messaging host that the browser starts for the Kelvane
// extension. It relays Kelvane's requests from the per-user link socket to the extension and
// the replies back, and ends when the browser closes its end. "--install" registers it with
// the user's browsers instead.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "browser/host/relay.h"
#include "browser/link/browser_kind.h"
#include "browser/link/browser_link_install.h"
#include "browser/link/link_wire.h"
#include "platform/private_folder.h"
#include "storage/errors.h"
#include "storage/process_hygiene.h"

namespace {

std::string ProgramOf(const std::string& proc_entry) {
  char buffer[4096];
  const ssize_t n = ::readlink(proc_entry.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The browser that started us names the service: a Chromium and a Firefox running side by side
// each keep their own socket, and the program talks to the one that is the default.
std::string ServiceOfParent() {
  const std::string parent = ProgramOf("/proc/" + std::to_string(::getppid()) + "/exe");
  const auto service = kelvane::LinkServiceName(kelvane::KindOfProgram(parent));
  return service.empty() ? std::string("browser") : std::string(service);
}

int Install() {
  const std::string self = ProgramOf("/proc/self/exe");
  if (self.empty()) {
    std::fprintf(stderr, "kelvane-browser-host: cannot find its own path\n");
    return 1;
  }
  for (const auto& file : kelvane::link::InstallBrowserLink(self)) std::printf("%s\n", file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    kelvane::ProtectProcessMemory();
    if (argc >= 2 && std::strcmp(argv[1], "--install") == 0) return Install();
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
      std::printf("usage: kelvane-browser-host [--install]\n"
                  "Started by the browser for the Kelvane extension; --install registers it with\n"
                  "Chromium, Google Chrome and Firefox for the current user.\n");
      return 0;
    }
    kelvane::link::RelayOptions options;
    options.folder = kelvane::PrivateSocketFolder();
    options.service = ServiceOfParent();
    return kelvane::link::RunRelay(options);
  } catch (const kelvane::Exception& e) {
    std::fprintf(stderr, "kelvane-browser-host: %s\n", e.what());
    return 1;
  }
}

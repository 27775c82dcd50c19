#pragma once
// The host's one job: carry messages between the browser (on in_fd/out_fd) and one program
// connected to the per-user link socket at a time.
#include <chrono>
#include <string>

namespace kelvane::link {

struct RelayOptions {
  std::string folder;   // the private link folder
  std::string service;  // names the socket and its lock; with the process id, the instance socket
  int in_fd = 0;        // from the browser
  int out_fd = 1;       // to the browser
  // How often a host that found the socket taken tries again to take it over.
  std::chrono::milliseconds takeover_retry{1000};
  // A connected program that stays silent this long is dropped, so it cannot hold the link.
  std::chrono::milliseconds idle_limit{15000};
};

// Runs until the browser closes its end (0) or the browser stream fails (1).
int RunRelay(const RelayOptions& options);

// A message is passed to the browser only when it is UTF-8 text that looks like a JSON object:
// the browser drops the whole link on anything else.
bool IsForwardable(std::string_view message);

}  // namespace kelvane::link

#pragma once
// The host's one job: carry messages between the browser (on in_fd/out_fd) and the programs
// connected to the per-user link socket, each reply to the program that asked.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/link/link_wire.h"

namespace kelvane::link {

struct RelayOptions {
  std::string folder;   // the private socket folder
  std::string service;  // names the socket and its lock; with the process id, the instance socket
  int in_fd = 0;        // from the browser
  int out_fd = 1;       // to the browser
  // How often a host that found the socket taken tries again to take it over.
  std::chrono::milliseconds takeover_retry{1000};
  // A connected program that stays silent this long is dropped, so it cannot hold a place.
  std::chrono::milliseconds idle_limit{15000};
  // A message must be whole this long after its first byte, however its bytes trickle in.
  std::chrono::milliseconds message_limit{3000};
  // The service whose socket takes the extension's requests.
  std::string program_service{kProgramService};
};

// Runs until the browser closes its end (0) or the browser stream fails (1).
int RunRelay(const RelayOptions& options);

// Nesting deeper than this is no request or reply of ours.
inline constexpr int kMaxMessageDepth = 16;

// What the host needs to know of a message it may pass on.
struct MessageFacts {
  std::optional<std::int64_t> id;  // the integer "id" member, which pairs a reply with its request
  // The message has a top-level "kelvane" member: the extension's request to the program (for
  // filling), or the program's answer to it.
  bool forProgram = false;
};

// The facts of a message that is one JSON object, nested at most kMaxMessageDepth deep, in
// well-formed UTF-8, naming "id" at most once; nothing for anything else, which the browser must never see (it drops the
// whole link on a malformed message).
std::optional<MessageFacts> CheckMessage(std::string_view message);

}  // namespace kelvane::link

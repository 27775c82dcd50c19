#pragma once
// Browser instances on the link. Every host serves its own browser instance on a socket named
// after the service and its process id ("chromium-1234.sock"), so that the program can reach each
// instance (two profiles, two windows of one browser started apart), not only the one that holds
// the service's own name. Qt-free: the host and the program share it.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::link {

// The request topic that asks an instance when one of its windows last gained focus; the reply
// is that time in milliseconds since 1970 as decimal text, "0" when none has had focus yet.
inline constexpr std::string_view kFocusTimeTopic = "Kelvane_FocusTime";

// "<service>-<pid>": a valid service name of its own, for SocketPath and LockPath.
std::string InstanceName(std::string_view service, pid_t pid);

// The instances of service that have a socket in folder, in name order.
std::vector<std::string> InstanceNames(const std::string& folder, std::string_view service);

}  // namespace kelvane::link

#pragma once
// The program's end of the browser link: one conversation at a time with the host that serves
// a service on the per-user link socket. A missing or dead host is "not connected" at once. On
// the user-interface thread its waits keep the windows painting (platform/ui_wait.h); while one
// waits, no other conversation starts: Open and Request fail and Close leaves it be.
#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>

#include "browser/link/link_wire.h"

namespace kelvane {

class LinkClient {
 public:
  // How long Open waits for the link after starting the browser.
  static constexpr std::chrono::milliseconds kLaunchWait{10000};
  // How often it tries to connect meanwhile.
  static constexpr std::chrono::milliseconds kLaunchRetry{100};

  LinkClient();
  ~LinkClient();
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  // Connects to service's socket. When that fails and launch_command is set, starts it (a
  // program path) and keeps trying for kLaunchWait. A host that runs as another user is refused.
  bool Open(const QString& service, const QString& topic, const QString& launch_command);
  // Why the browser the last Open started did not answer, when it could not start or ended before
  // the link answered (its exit status and what it wrote to its error output); empty otherwise.
  const QString& LaunchFailure() const { return launchFailure_; }
  // Sends {"id","topic","item"} and waits for the reply with the same id: its "reply" text, or
  // nothing when it is null, the link fails or the time is up. A failed request closes the link.
  std::optional<QString> Request(const QString& item, std::chrono::milliseconds timeout);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool Connect(const QString& service);
  // Starts launch_command and waits for the link to service; sets launchFailure_ when it fails.
  bool Launch(const QString& service, const QString& launch_command);

  int fd_ = -1;
  QString topic_;
  std::uint64_t next_id_;
  link::FrameReader reader_;
  QString launchFailure_;
};

}  // namespace kelvane

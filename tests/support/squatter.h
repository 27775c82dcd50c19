#pragma once
// Another local user (nobody, uid 65534) who got to a socket's name first: it makes the socket's
// folder, open to all, and listens there, counting what anyone sends it. Needs root to become
// that user.
#include <sys/types.h>

#include <string>

namespace kelvane::test {

// Makes base and base.1 to base.9 as folders of another local user (a throwaway user id, no
// account), open to all: every name a program could once fall back to in a shared temporary
// folder. Empty when done, else why not (tests skip with that). Needs root.
std::string MakeFoldersOfAnotherUser(const std::string& base);

class Squatter {
 public:
  struct Haul {
    int connections = 0;
    long bytes = 0;
  };

  Squatter() = default;
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;
  ~Squatter();

  // Listens at socket_path as the other user; empty once it does, else why it cannot (tests
  // skip with that).
  std::string Start(const std::string& socket_path);
  // Ends the listener and tells what it was sent.
  Haul Stop();

 private:
  pid_t pid_ = -1;
  int stop_ = -1;    // closed to tell the listener to end
  int result_ = -1;  // where it reports its haul
};

}  // namespace kelvane::test

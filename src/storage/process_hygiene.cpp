/*
 * Applies two process-wide settings in turn; when the first fails, it throws before the second is
 * tried.
 */
#include "storage/process_hygiene.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "storage/errors.h"

namespace kelvane {

void ProtectProcessMemory() {
  // With the hard limit also 0, an unprivileged process cannot raise it again.
  const rlimit noCore{0, 0};
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0) {
    throw Exception(std::string("Cannot turn off core files (setrlimit). ") + std::strerror(errno));
  }
  if (kProtectionMakesUndumpable && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw Exception(std::string("Cannot make the process undumpable (prctl). ") + std::strerror(errno));
  }
}

}  // namespace kelvane

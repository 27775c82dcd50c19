#include "storage/process_hygiene.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>

namespace kelvane {
namespace {

// Exits with 0 when the process is not dumpable and may write no core file, soft and hard limit.
[[noreturn]] void ProtectAndReport() {
  ProtectProcessMemory();
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  const int dumpable = kProtectionMakesUndumpable ? 0 : 1;
  const bool protectedNow = ::prctl(PR_GET_DUMPABLE) == dumpable && core.rlim_cur == 0 && core.rlim_max == 0;
  std::_Exit(protectedNow ? 0 : 1);
}

// Checked in a child process: the test program itself stays dumpable for debuggers and sanitizers.
TEST(ProcessHygiene, MakesTheProcessUndumpableWithoutCoreFiles) {
  EXPECT_EXIT(ProtectAndReport(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvane

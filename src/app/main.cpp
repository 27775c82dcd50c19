/*
 * Calls ProtectProcessMemory before RunProgram, so that when it throws nothing else starts and the
 * exit code is 1.
 */
#include <cstdio>

#include "app/program.h"
#include "storage/errors.h"
#include "storage/process_hygiene.h"

int main(int argc, char** argv) {
  try {
    kelvane::ProtectProcessMemory();
  } catch (const kelvane::Exception& e) {
    std::fprintf(stderr, "kelvane: %s\n", e.what());
    return 1;
  }
  return kelvane::RunProgram(argc, argv);
}

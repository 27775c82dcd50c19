// Writes the large benchmark vault (100,000 password entries, 10,000 cards, 1,000 categories)
// to the file named, without a master password, for the start-up measurement.
#include <cstdio>
#include <exception>

#include "storage/vault_document.h"
#include "vault_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <vault file>\n", argv[0]);
    return 2;
  }
  try {
    kelvane::VaultDocument vault;
    kelvane::bench::GenerateVault(vault);
    vault.SaveToFile(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}

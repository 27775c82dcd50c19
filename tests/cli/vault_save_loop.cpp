// Saves a large vault to the file named on the command line, over and over, until it is killed.
// Prints "ready" once the vault is built and "saved N" after each complete save. With "sealed"
// (format 1) or "2" the vault has the master password "pw" (with the cheapest key derivation: the
// saves, not the derivation, are under test); "compatible" has none.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/vault_document.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vault_save_loop FILE ROWS sealed|2|compatible\n");
    return 2;
  }
  const std::string file = argv[1];
  const int rows = std::atoi(argv[2]);
  const std::string format = argv[3];
  kelvane::VaultDocument vault;
  if (format == "compatible") {
    vault.SetSaveFormat(kelvane::VaultFormat::Compatible);
  } else {
    vault.SetMasterPassword("pw");
    vault.SetNewVaultKdf({kelvane::kMinSealedOpsLimit, kelvane::kMinSealedMemLimit});
    if (format == "sealed") vault.SetSaveFormat(kelvane::VaultFormat::Sealed);
  }
  // The vault of that file, as after an open: its backup goes beside it, not into the current
  // folder under the name of an untitled vault.
  vault.SetFileName(file);
  auto& entries = vault.passwordEntries;
  for (int i = 0; i < rows; ++i) {
    entries.Append();
    entries.FieldByName("Description").SetAsString("entry " + std::to_string(i));
    entries.FieldByName("Password").SetAsString("password-" + std::to_string(i * 7919));
    entries.FieldByName("Notes").SetAsString(std::string(100, static_cast<char>('a' + i % 26)));
    entries.Post();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (long n = 1;; ++n) {
    // Each generation differs, so old and new files are different files.
    vault.passwordCategories.Append();
    vault.passwordCategories.FieldByName("ID").SetAsInteger(static_cast<int>(n) + 1);
    vault.passwordCategories.FieldByName("Description").SetAsString("generation " + std::to_string(n));
    vault.passwordCategories.Post();
    vault.SaveToFile(file);
    std::printf("saved %ld\n", n);
    std::fflush(stdout);
  }
}

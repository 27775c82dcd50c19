// db-create, db-info and passwd: the commands on a vault as a whole.
#include <sys/stat.h>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"

namespace kelvane::cli {

namespace {

const char* KindName(FieldType type) {
  switch (type) {
    case FieldType::ftString: return "text";
    case FieldType::ftInteger: return "integer";
    case FieldType::ftDate: return "date";
    case FieldType::ftMemo: return "memo";
  }
  return "?";
}

}  // namespace

int DbCreate(const CommandLine& line) {
  const std::string& file = line.positional[0];
  struct stat info;
  if (::stat(file.c_str(), &info) == 0) throw CliError("\"" + file + "\" exists already");
  VaultSession session(line.Has("--password-stdin"));
  if (!line.Has("--no-password")) {
    const std::string password = session.AskNewMasterPassword();
    if (password.empty()) std::cerr << "kelvane-cli: warning: the vault has no master password\n";
    session.Vault().SetMasterPassword(password);
  }
  session.SaveAs(file);
  return kExitSuccess;
}

int DbInfo(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  const std::string& file = line.positional[0];
  session.Open(file);
  VaultDocument& vault = session.Vault();
  struct stat info;
  std::cout << "File: " << file << '\n';
  if (::stat(file.c_str(), &info) == 0) std::cout << "Size: " << info.st_size << " bytes\n";
  std::cout << "Master password: " << (vault.MasterPassword().empty() ? "none" : "set") << '\n';
  for (const NamedTable& t : ExportTables(vault)) {
    std::cout << t.name << ": " << Counted(static_cast<std::size_t>(t.table->RecordCount()), "row", "rows")
              << "; fields:";
    for (int f = 0; f < t.table->FieldCount(); ++f) {
      const FieldDef def = DefOf(*t.table, f);
      std::cout << ' ' << ToUtf8(def.name) << " (" << KindName(def.type);
      if (def.size > 0) std::cout << ' ' << def.size;
      std::cout << ')';
    }
    std::cout << '\n';
  }
  return kExitSuccess;
}

int Passwd(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const std::string password = session.AskNewMasterPassword();
  session.Vault().SetMasterPassword(password);
  session.Save();
  if (password.empty()) std::cerr << "kelvane-cli: warning: the vault has no master password now\n";
  return kExitSuccess;
}

}  // namespace kelvane::cli

// db-create, db-info, convert and passwd: the commands on a vault as a whole.
#include <sys/stat.h>

#include <iostream>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "storage/conflict_copies.h"
#include "storage/errors.h"
#include "storage/vault_document_merge.h"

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

// The vault format an option names. Throws UsageError.
VaultFormat FormatNamed(const std::string& option, const std::string& name) {
  if (name == "sealed") return VaultFormat::Sealed;
  if (name == "compatible") return VaultFormat::Compatible;
  throw UsageError(option + " must be sealed or compatible, not \"" + name + "\"");
}

const char* FormatName(VaultFormat format) { return format == VaultFormat::Sealed ? "sealed" : "compatible"; }

// Whether two names name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA, infoB;
  return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

// When a file was last written, which decides whose master password is newer.
std::int64_t ModifiedNs(const std::string& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

int DbCreate(const CommandLine& line) {
  const std::string& file = line.positional[0];
  struct stat info;
  if (::stat(file.c_str(), &info) == 0) throw CliError("\"" + file + "\" exists already");
  const std::optional<std::string> formatName = line.Value("--format");
  const std::optional<VaultFormat> format =
      formatName ? std::optional(FormatNamed("--format", *formatName)) : std::nullopt;
  if (format == VaultFormat::Sealed && line.Has("--no-password")) {
    throw UsageError("a sealed vault needs a master password: --format sealed and --no-password exclude each other");
  }
  VaultSession session(line.Has("--password-stdin"));
  if (!line.Has("--no-password")) {
    session.Vault().SetMasterPassword(session.AskNewMasterPassword());
    if (session.Vault().MasterPassword().empty()) {
      if (format == VaultFormat::Sealed) throw CliError("A sealed vault needs a master password; nothing was created");
      std::cerr << "kelvane-cli: warning: the vault has no master password\n";
    }
  }
  if (format && !session.Vault().MasterPassword().empty()) session.Vault().SetSaveFormat(*format);
  session.SaveAs(file);
  return kExitSuccess;
}

int Convert(const CommandLine& line) {
  const std::optional<std::string> to = line.Value("--to");
  if (!to) throw UsageError("convert needs --to sealed or --to compatible");
  const VaultFormat format = FormatNamed("--to", *to);
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  if (format == VaultFormat::Sealed && vault.MasterPassword().empty()) {
    throw CliError("\"" + line.positional[0] + "\" has no master password and cannot be sealed; set one with passwd");
  }
  if (vault.FileFormat() == format) {
    std::cerr << "kelvane-cli: \"" << line.positional[0] << "\" is " << FormatName(format) << " already\n";
    return kExitSuccess;
  }
  vault.SetSaveFormat(format);
  session.Save();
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
  const VaultFormat format = vault.FileFormat().value_or(VaultFormat::Compatible);
  std::cout << "Format: " << FormatName(format) << '\n';
  if (const std::optional<KdfParameters>& kdf = vault.SealedKdf(); format == VaultFormat::Sealed && kdf) {
    std::cout << "Key derivation: Argon2id v1.3, " << kdf->opsLimit << " passes, " << kdf->memLimit
              << " bytes of memory\n";
  }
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
  session.Vault().SetMasterPassword(session.AskNewMasterPassword());
  session.Save();
  if (session.Vault().MasterPassword().empty()) std::cerr << "kelvane-cli: warning: the vault has no master password now\n";
  return kExitSuccess;
}

int Merge(const CommandLine& line) {
  const std::string& file = line.positional[0];
  const std::string& otherFile = line.positional[1];
  const bool passwordStdin = line.Has("--password-stdin");
  // Opened in this order, so that --password-stdin's lines are FILE's, OTHER's, BASE's.
  VaultSession session(passwordStdin);
  session.Open(file);
  VaultSession other(passwordStdin);
  other.Open(otherFile);
  std::optional<VaultSession> base;
  if (const std::optional<std::string> baseFile = line.Value("--base")) {
    base.emplace(passwordStdin);
    base->Open(*baseFile);
  }
  VaultDocument& vault = session.Vault();
  const std::optional<VaultFormat> format = vault.FileFormat();
  VaultMerge merge;
  try {
    merge = MergeIntoVault(vault, ModifiedNs(file), other.Vault(), ModifiedNs(otherFile),
                           base ? &base->Vault() : nullptr);
  } catch (const Exception& failure) {
    throw CliError(failure.what());
  }
  // The file keeps its format; a sealed one that lost its master password cannot stay sealed.
  const bool staysSealed = format == VaultFormat::Sealed && !vault.MasterPassword().empty();
  if (format && (format != VaultFormat::Sealed || staysSealed)) vault.SetSaveFormat(*format);

  const bool changed = vault.IsModified() || merge.password == PasswordOutcome::TheirsTaken;
  if (changed) session.Save();
  std::cout << "Merged \"" << otherFile << "\" into \"" << file << "\": " << DescribeCounts(merge.Counts()) << "\n";
  if (merge.password == PasswordOutcome::TheirsTaken) {
    std::cout << "The master password of \"" << otherFile << "\", the newer, is now that of \"" << file << "\"\n";
  } else if (merge.password == PasswordOutcome::OursKept) {
    std::cout << "The master passwords differ; \"" << file << "\", the newer, keeps its own\n";
  }
  if (format == VaultFormat::Sealed && !staysSealed) {
    std::cerr << "kelvane-cli: warning: the vault has no master password now and is saved compatible\n";
  }
  // A sync engine's copy of this vault, now merged, moves out of the way (it is not deleted).
  const std::optional<std::string> original = ConflictCopyOriginal(otherFile);
  if (original && SameFile(*original, file)) {
    try {
      std::cout << "Moved \"" << otherFile << "\" to \"" << SetMergedCopyAside(otherFile, file) << "\"\n";
    } catch (const Exception& failure) {
      throw CliError(failure.what());
    }
  }
  return kExitSuccess;
}

}  // namespace kelvane::cli

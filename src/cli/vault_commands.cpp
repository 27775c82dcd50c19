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
#include "storage/vault_tables.h"

namespace kelvane::cli {

namespace {

// The word db-info prints in brackets after a field's name. A value outside the four cases yields
// "?" rather than an error, so the listing always finishes.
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
  // The match is exact, case included: "Sealed" falls through to the UsageError, which quotes the
  // name as typed and says which option it came from.
  if (name == "2") return VaultFormat::Format2;
  if (name == "sealed") return VaultFormat::Sealed;
  if (name == "compatible") return VaultFormat::Compatible;
  throw UsageError(option + " must be 2, sealed or compatible, not \"" + name + "\"");
}

// The reverse of FormatNamed, word for word, so a format that db-info prints can be typed back
// after --format or --to. Keep the two in step when a format is added.
const char* FormatName(VaultFormat format) {
  switch (format) {
    case VaultFormat::Format2:
      return "2";
    case VaultFormat::Sealed:
      return "sealed";
    case VaultFormat::Compatible:
      return "compatible";
  }
  return "?";
}

// Said wherever a vault without a master password is made or shown.
constexpr const char* kProtectsNothing =
    "the vault has no master password: its file protects nothing, anyone who has it can read it";

// Said wherever the user puts a master password into a compatible vault: the slot holds it as typed.
void WarnPasswordReadable() {
  std::cerr << "kelvane-cli: warning: a compatible vault's master password can be read from its file by anyone "
               "who has it: never use that password anywhere else\n";
}

// Whether two names name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  // stat follows symbolic links, so a link and its target count as one file, as do two hard links.
  // Inode numbers repeat across file systems, hence the device is compared too. A name that cannot
  // be looked up makes the answer false.
  struct stat infoA, infoB;
  return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

}  // namespace

// Bad arguments are turned down before the session asks for a password, and the file is written
// only by SaveAs, after the last check that can refuse.
int DbCreate(const CommandLine& line) {
  const std::string& file = line.positional[0];
  struct stat info;
  if (::stat(file.c_str(), &info) == 0) throw CliError("\"" + file + "\" exists already");
  const std::optional<std::string> formatName = line.Value("--format");
  const std::optional<VaultFormat> format =
      formatName ? std::optional(FormatNamed("--format", *formatName)) : std::nullopt;
  // Without --format the optional is empty and compares unequal to Sealed, so --no-password alone
  // passes.
  if (format == VaultFormat::Sealed && line.Has("--no-password")) {
    throw UsageError("a sealed vault needs a master password: --format sealed and --no-password exclude each other");
  }
  VaultSession session(line.Has("--password-stdin"));
  if (!line.Has("--no-password")) {
    session.Vault().SetMasterPassword(session.AskNewMasterPassword());
    // An empty answer makes the same vault as --no-password, but perhaps by accident, so it gets a
    // warning that the option does not. For a sealed vault it is an error, thrown before SaveAs,
    // so no file is left behind.
    if (session.Vault().MasterPassword().empty()) {
      if (format == VaultFormat::Sealed) throw CliError("A sealed vault needs a master password; nothing was created");
      std::cerr << "kelvane-cli: warning: " << kProtectsNothing << "\n";
    }
  }
  if (format) session.Vault().SetSaveFormat(*format);
  session.SaveAs(file);
  // Asked of the vault after saving, since without --format nothing here has chosen the format.
  if (session.Vault().FileFormat() == VaultFormat::Compatible && !session.Vault().MasterPassword().empty()) {
    WarnPasswordReadable();
  }
  return kExitSuccess;
}

int Convert(const CommandLine& line) {
  const std::optional<std::string> to = line.Value("--to");
  if (!to) throw UsageError("convert needs --to sealed or --to compatible");
  // Resolved before the vault is opened, so a mistyped format fails without a password being asked
  // for.
  const VaultFormat format = FormatNamed("--to", *to);
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  if (format == VaultFormat::Sealed && vault.MasterPassword().empty()) {
    throw CliError("\"" + line.positional[0] + "\" has no master password and cannot be sealed; set one with passwd");
  }
  // Nothing is saved here and the exit code is success, so a script may repeat the command. A
  // vault with no known format is never equal to the one asked for and goes on to the save.
  if (vault.FileFormat() == format) {
    std::cerr << "kelvane-cli: \"" << line.positional[0] << "\" is " << FormatName(format) << " already\n";
    return kExitSuccess;
  }
  vault.SetSaveFormat(format);
  // Without --lossy the save is told to refuse losses; passwd and merge leave this argument at its
  // default.
  session.Save(line.Has("--lossy") ? FormatLosses::Accept : FormatLosses::Refuse);
  if (format == VaultFormat::Compatible && !vault.MasterPassword().empty()) WarnPasswordReadable();
  return kExitSuccess;
}

int DbInfo(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  const std::string& file = line.positional[0];
  session.Open(file);
  VaultDocument& vault = session.Vault();
  struct stat info;
  std::cout << "File: " << file << '\n';
  // The size is extra information: when stat fails its line is left out and the command goes on.
  if (::stat(file.c_str(), &info) == 0) std::cout << "Size: " << info.st_size << " bytes\n";
  std::cout << "Master password: "
            << (vault.MasterPassword().empty()
                    ? "none (the file protects nothing: anyone who has it can read it)"
                : vault.PasswordCaseCounts() ? "set (letter case counts)"
                                             : "set (letter case ignored, as in the older formats)")
            << '\n';
  // A vault that reports no format is described as compatible, which also leaves out the key
  // derivation line and lets field widths be shown below.
  const VaultFormat format = vault.FileFormat().value_or(VaultFormat::Compatible);
  std::cout << "Format: " << FormatName(format) << '\n';
  // The format is tested as well as the parameters, and kdf must be known to hold a value before
  // the body dereferences it.
  if (const std::optional<KdfParameters>& kdf = vault.SealedKdf();
      format != VaultFormat::Compatible && kdf && !vault.MasterPassword().empty()) {
    std::cout << "Key derivation: Argon2id v1.3, " << kdf->opsLimit << " passes, " << kdf->memLimit
              << " bytes of memory";
    if (vault.SealedKdfBelowPolicy()) {
      const KdfParameters least = vault.LeastSealedKdf();
      // Shifting by 20 turns bytes into MiB: 67108864 >> 20 is 64. The vault's own figure above is
      // printed in plain bytes.
      std::cout << "; below the policy for new vaults (at least " << least.opsLimit << " passes over "
                << (least.memLimit >> 20) << " MiB): the next save raises it";
    }
    std::cout << '\n';
  }
  for (const NamedTable& t : ExportTables(vault)) {
    std::cout << t.name << ": " << Counted(static_cast<std::size_t>(t.table->RecordCount()), "row", "rows")
              << "; fields:";
    for (int f = 0; f < t.table->FieldCount(); ++f) {
      const FieldDef def = DefOf(*t.table, f);
      // A text field of size 50 reads "(text 50)", but just "(text)" in format 2, when its size is
      // 0 or when its name is a format 2 field name.
      std::cout << ' ' << std::string(def.name) << " (" << KindName(def.type);
      // Widths are what the older formats hold; format 2 holds every text whole up to its limit.
      if (def.size > 0 && format != VaultFormat::Format2 && !IsFormat2FieldName(def.name))
        std::cout << ' ' << def.size;
      std::cout << ')';
    }
    std::cout << '\n';
  }
  return kExitSuccess;
}

int Passwd(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  // Asked after Open, so with --password-stdin the line that opens the vault comes before the new
  // password. An empty answer is not refused here; it is passed on to Save.
  session.Vault().SetMasterPassword(session.AskNewMasterPassword());
  session.Save();
  if (session.Vault().MasterPassword().empty()) {
    std::cerr << "kelvane-cli: warning: " << kProtectsNothing << "\n";
  } else if (session.Vault().FileFormat() == VaultFormat::Compatible) {
    WarnPasswordReadable();
  }
  return kExitSuccess;
}

// The merge happens in memory, in FILE's session; OTHER and BASE are only read. Save comes before
// any report, because a command whose vault changed on disk can run a second time, and lines
// printed earlier would then appear twice.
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
  const std::optional<std::string> baseFile = line.Value("--base");
  if (baseFile) {
    base.emplace(passwordStdin);
    base->Open(*baseFile);
  }
  VaultDocument& vault = session.Vault();
  // A copy, taken before the merge can replace the password; it is what shows afterwards whether
  // OTHER's was taken.
  const std::string passwordBefore = vault.MasterPassword();
  VaultMerge merge;
  try {
    // A null base means there is no common ancestor to compare with.
    merge = MergeIntoVault(vault, other.Vault(), base ? &base->Vault() : nullptr);
  } catch (const Exception& failure) {
    throw CliError(failure.what());
  }
  // The file keeps its format; one that gets its first master password from OTHER takes OTHER's.
  const bool passwordTaken = vault.MasterPassword() != passwordBefore;
  // For example, a compatible FILE without a password that takes the one of a sealed OTHER is
  // saved sealed; had it had a password already, it would stay compatible.
  const std::optional<VaultFormat> format =
      passwordBefore.empty() && passwordTaken ? other.Vault().FileFormat() : vault.FileFormat();
  if (format) vault.SetSaveFormat(*format);

  // A merge that brings nothing new leaves FILE unwritten, yet the report below is still printed.
  if (vault.IsModified() || passwordTaken) session.Save();
  const std::string quotedFile = "\"" + file + "\"", quotedOther = "\"" + otherFile + "\"";
  std::cout << "Merged " << quotedOther << " into " << quotedFile << ": " << DescribeCounts(merge.Counts()) << "\n";
  for (MergeConflict conflict : merge.Conflicts()) {
    for (std::string* name : {&conflict.name, &conflict.oursText, &conflict.theirsText})
      *name = std::string(*name);
    std::cout << "Conflict: " << DescribeConflict(conflict, "in " + quotedFile, "in " + quotedOther) << "\n";
  }
  switch (merge.password) {
    case PasswordOutcome::Same: break;
    case PasswordOutcome::TheirsChanged:
      std::cout << "The master password of " << quotedOther << ", changed since \"" << baseFile.value_or("")
                << "\", is now that of " << quotedFile << "\n";
      break;
    case PasswordOutcome::OnlyTheirs:
      std::cout << quotedFile << " had no master password: it now has that of " << quotedOther << "\n";
      break;
    case PasswordOutcome::TheirsHasNone:
      std::cout << quotedOther << " has no master password: " << quotedFile << " keeps its own\n";
      break;
    case PasswordOutcome::Undecided:
      std::cout << "The master passwords differ and nothing tells which is newer: " << quotedFile
                << " keeps its own\n";
      break;
  }
  // A sync engine's copy of this vault, now merged, moves out of the way (it is not deleted).
  const std::optional<std::string> original = ConflictCopyOriginal(otherFile);
  // OTHER is moved only if the vault it is a copy of is FILE itself; a copy merged into some other
  // vault stays where it is. This must follow the save, so that FILE holds the merged entries
  // before the copy goes.
  if (original && SameFile(*original, file)) {
    try {
      std::cout << "Moved \"" << otherFile << "\" to \"" << SetMergedCopyAside(otherFile, file) << "\"\n";
    } catch (const Exception& failure) {
      // The command then fails although FILE is already saved with the merge; only the move is
      // missing.
      throw CliError(failure.what());
    }
  }
  return kExitSuccess;
}

}  // namespace kelvane::cli

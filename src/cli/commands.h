#pragma once
// The commands of kelvane-cli. Each takes its parsed command line and returns the exit code, or
// throws CliError (exit 1) or UsageError (exit 2). Commands that write save through the vault
// document's safe save, and write nothing when they fail.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "generator/password_generator.h"
#include "storage/vault_document.h"

namespace kelvane::cli {

const std::vector<CommandSpec>& Commands();
int RunCommand(const CommandLine& line);

int DbCreate(const CommandLine& line);
int DbInfo(const CommandLine& line);
int Convert(const CommandLine& line);
int Passwd(const CommandLine& line);
int Merge(const CommandLine& line);
int List(const CommandLine& line);
int Show(const CommandLine& line);
int Search(const CommandLine& line);
int Analyze(const CommandLine& line);
int Add(const CommandLine& line);
int Edit(const CommandLine& line);
int History(const CommandLine& line);
int Remove(const CommandLine& line);
int Move(const CommandLine& line);
int MakeCategory(const CommandLine& line);
int RemoveCategory(const CommandLine& line);
int Export(const CommandLine& line);
int Import(const CommandLine& line);
int Generate(const CommandLine& line);
int Clip(const CommandLine& line);
int Totp(const CommandLine& line);
int Attach(const CommandLine& line);
int ListAttachments(const CommandLine& line);
int SaveAttachment(const CommandLine& line);
int Detach(const CommandLine& line);

// The 0-based position of the entry that ENTRY names among the password entries (the card
// entries with cards), as show finds it. Throws CliError.
int EntryPosition(VaultDocument& vault, bool cards, const std::string& entry);
// An entry's attachments as show lists them, one "name (size)" a line (CR LF between). Throws
// EConvertError when the value is no list of them.
std::string AttachmentListText(std::string_view attachmentsValue);

// The generator's options of a command line (--length, --upper, --lower, --numbers, --template).
// Throws UsageError or CliError.
GeneratorRequest GeneratorRequestOf(const CommandLine& line);
// One password as the request asks, from the system's strong random source. Throws CliError.
std::string GenerateOne(const GeneratorRequest& request);

}  // namespace kelvane::cli

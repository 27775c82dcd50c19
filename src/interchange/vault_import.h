#pragma once
// Fits imported entries into the vault's tables without losing anything silently.
//
// The vault's texts are Windows-1252 and its text fields have widths. A secret (a password, a
// card number) that does not fit its field, by length or by a character the code page lacks, is
// refused: the entry is not imported and the report says why; with keepSecretsInNotes the entry is
// imported with the whole secret in Notes instead. Any other text that is too long is cut to its
// field's width with the whole text in Notes. A character the code page lacks is written as
// "{U+XXXX}". Every such change is in the report.
#include <cstddef>
#include <string>
#include <vector>

#include "interchange/imported_entries.h"
#include "storage/vault_document.h"

namespace kelvane::interchange {

struct ImportOptions {
  bool keepSecretsInNotes = false;
};

struct ReportLine {
  std::string entry, why;  // UTF-8
};

struct ImportReport {
  std::size_t imported = 0;
  std::size_t categoriesMade = 0;
  std::vector<ReportLine> skipped;  // not imported
  std::size_t secretsRefused = 0;   // of those, entries whose secret did not fit
  std::vector<ReportLine> changed;  // imported, not exactly as given
  std::vector<ReportLine> remarks;  // what outside the entries is not imported as it was
};

// Adds the entries to the vault: password entries to its password tables, card entries to its card
// tables, each under its category path (categories made where missing, matched by exact name).
// Entries the rule refuses change nothing; the rest is added in one pass.
ImportReport ImportEntries(const ImportedEntries& entries, VaultDocument& vault, const ImportOptions& options);

// The report as lines of text (UTF-8), for the command line.
std::string FormatReport(const ImportReport& report);

}  // namespace kelvane::interchange

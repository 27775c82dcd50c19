/*
 * Maps import formats to their names and back, and hands a file's text to the reader for its
 * format. ImportFormatNamed compares against ImportFormatName, so each name is written once. A new
 * format needs a case in both switches and a place in the list ImportFormatNamed goes through.
 */
#include "interchange/import_formats.h"

namespace kelvane::interchange {

std::optional<ImportFormat> ImportFormatNamed(std::string_view name) {
  for (ImportFormat f : {ImportFormat::KeePassXml, ImportFormat::KeePassXcCsv, ImportFormat::BitwardenJson,
                         ImportFormat::ChromiumCsv, ImportFormat::FirefoxCsv}) {
    // The match is exact and minds letter case: "Firefox-CSV" gives nullopt.
    if (name == ImportFormatName(f)) return f;
  }
  return std::nullopt;
}

const char* ImportFormatName(ImportFormat format) {
  switch (format) {
    case ImportFormat::KeePassXml: return "keepass-xml";
    case ImportFormat::KeePassXcCsv: return "keepassxc-csv";
    case ImportFormat::BitwardenJson: return "bitwarden-json";
    case ImportFormat::ChromiumCsv: return "chromium-csv";
    case ImportFormat::FirefoxCsv: return "firefox-csv";
  }
  // Reached only for a value that is none of the enumerators, as each of them returns above.
  return "";
}

ImportedEntries ReadImport(ImportFormat format, std::string_view text) {
  switch (format) {
    case ImportFormat::KeePassXml: return ReadKeePassXml(text);
    case ImportFormat::KeePassXcCsv: return ReadKeePassXcCsv(text);
    case ImportFormat::BitwardenJson: return ReadBitwardenJson(text);
    case ImportFormat::ChromiumCsv: return ReadChromiumCsv(text);
    case ImportFormat::FirefoxCsv: return ReadFirefoxCsv(text);
  }
  return {};
}

}  // namespace kelvane::interchange

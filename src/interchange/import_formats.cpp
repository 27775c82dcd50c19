/*
 * Decides which reader an export goes to, and maps formats to names and readers. Detection looks
 * at the first character past any byte-order mark and white space, then at the CSV header, and
 * falls back on the file name's extension. ReadImport does not detect anything itself: it hands
 * the text, unchanged, to the reader of the format it is given.
 */
#include "interchange/import_formats.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "interchange/csv.h"
#include "interchange/imported_entries.h"

namespace kelvane::interchange {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, so each byte goes in as unsigned
  // char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The text after a byte-order mark and leading white space.
std::string_view Content(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

std::optional<ImportFormat> FormatOfCsvHeader(std::string_view text) {
  std::vector<CsvRecord> records;
  try {
    const std::size_t end = text.find('\n');
    // Just the first line is parsed, so faults in later rows do not affect detection. npos is
    // passed on as it is, since npos + 1 would wrap to 0 and leave an empty header.
    records = ReadCsv(text.substr(0, end == std::string_view::npos ? end : end + 1));  // a header holds no line break
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (records.empty()) return std::nullopt;
  const std::vector<std::string>& header = records.front().fields;
  const auto has = [&](std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&](const char* name) {
      return std::find(header.begin(), header.end(), name) != header.end();
    });
  };
  if (has({"Group", "Title", "Username", "Password", "URL", "Notes"})) return ImportFormat::KeePassXcCsv;
  // Tested before Firefox, whose three columns are all among these: the header
  // name,url,username,password would otherwise be taken for Firefox's.
  if (has({"name", "url", "username", "password"})) return ImportFormat::ChromiumCsv;
  if (has({"url", "username", "password"})) return ImportFormat::FirefoxCsv;
  return std::nullopt;
}

}  // namespace

std::optional<ImportFormat> DetectImportFormat(std::string_view fileName, std::string_view text) {
  const std::string_view content = Content(text);
  if (content.substr(0, 1) == "<") {
    // Other markup falls through to the extension without being tried as CSV, so a .xml name still
    // gives KeePassXml.
    if (content.find("<KeePassFile") != std::string_view::npos) return ImportFormat::KeePassXml;
  } else if (content.substr(0, 1) == "{") {
    return ImportFormat::BitwardenJson;
  } else if (const std::optional<ImportFormat> csv = FormatOfCsvHeader(content)) {
    return csv;
  }
  const std::string name = Lower(fileName);
  const auto endsWith = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith(".xml")) return ImportFormat::KeePassXml;
  if (endsWith(".json")) return ImportFormat::BitwardenJson;
  return std::nullopt;
}

std::optional<ImportFormat> ImportFormatNamed(std::string_view name) {
  for (ImportFormat f : {ImportFormat::KeePassXml, ImportFormat::KeePassXcCsv, ImportFormat::BitwardenJson,
                         ImportFormat::ChromiumCsv, ImportFormat::FirefoxCsv}) {
    // Compares against ImportFormatName, so the two directions cannot disagree; a new format must
    // also join the list above, or its name is not found.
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

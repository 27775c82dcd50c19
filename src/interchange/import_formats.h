#pragma once
// The files other password keepers export, read into ImportedEntries. Each reader takes the
// whole file's text and throws FormatError naming the place of the first fault.
#include <optional>
#include <string_view>

#include "interchange/imported_entries.h"

namespace kelvane::interchange {

enum class ImportFormat { KeePassXml, KeePassXcCsv, BitwardenJson, ChromiumCsv, FirefoxCsv };

// The names the command line and the file dialog use: "keepass-xml", "keepassxc-csv",
// "bitwarden-json", "chromium-csv", "firefox-csv".
std::optional<ImportFormat> ImportFormatNamed(std::string_view name);
const char* ImportFormatName(ImportFormat format);

ImportedEntries ReadImport(ImportFormat format, std::string_view text);

// The format an export is in, told by its content: XML whose root is KeePassFile, a JSON object, or
// a CSV header with the columns one of the CSV formats needs. Where the content tells nothing (an
// empty file, XML of another root, a header of other columns), the file name's extension decides
// for ".xml" and ".json"; nullopt when neither tells, so that the user is asked.
std::optional<ImportFormat> DetectImportFormat(std::string_view fileName, std::string_view text);

// KeePass 2 XML, unencrypted: groups below the root group become the category path, the recycle
// bin and all it holds are skipped, old versions (History) are not entries.
ImportedEntries ReadKeePassXml(std::string_view text);
// KeePassXC's CSV: "Group","Title","Username","Password","URL","Notes" and optional further columns.
ImportedEntries ReadKeePassXcCsv(std::string_view text);
// Bitwarden's unencrypted JSON export.
ImportedEntries ReadBitwardenJson(std::string_view text);
// Chromium's "name,url,username,password,note" and Firefox's
// "url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged".
ImportedEntries ReadChromiumCsv(std::string_view text);
ImportedEntries ReadFirefoxCsv(std::string_view text);

// The host of a web address ("https://user@mail.example.com:8080/x" -> "mail.example.com"); the
// text itself when it has none.
std::string HostOf(std::string_view url);

}  // namespace kelvane::interchange

// export and import: the vault's tables as JSON (all four) or CSV (one), and JSON back in.
//
// JSON form: {"format": "kelvane-export", "version": 1, "passwordCategories": [...],
// "passwords": [...], "cards": [...], "cardCategories": [...]}; each row an object whose keys are
// the stored field names in field order (in UTF-8); integers as numbers, dates as "YYYY-MM-DD"
// (days outside the years 1 to 9999 with an expanded year, "+010000-01-01", see day_number.h),
// texts as UTF-8 strings, null for a null field. Import takes a leading byte-order mark; a field
// a row leaves out gets what a new row gets (the new-row handler's Category 0).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/terminal_input.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "storage/day_number.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/text_codec.h"

namespace kelvane::cli {

namespace {

constexpr const char* kFormat = "kelvane-export";
constexpr int kVersion = 1;

// Buffered output to stdout or to a file. Exports hold every secret of the vault: a file is
// written as a new owner-only file beside it and put in its place once complete, so a failed
// export leaves no partial file and an earlier export stays as it was. A device or a pipe is
// written directly.
class Output {
 public:
  explicit Output(const std::optional<std::string>& path) : path_(path.value_or("stdout")) {
    if (!path) {
      fd_ = STDOUT_FILENO;
      return;
    }
    const std::string real = ResolveLinks(*path);
    struct stat info;
    if (::stat(real.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      fd_ = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) throw CliError("Cannot open file \"" + *path + "\". " + std::strerror(errno));
      owned_ = true;
      return;
    }
    try {
      file_.emplace(real);
    } catch (const std::exception& e) {
      throw CliError(e.what());
    }
    fd_ = file_->Descriptor();
  }
  ~Output() {
    if (owned_) ::close(fd_);
  }
  std::string& Buffer() { return buffer_; }
  // Writes the buffer out once it is large; Finish writes the rest.
  void Drain(bool all = false) {
    if (!all && buffer_.size() < (1u << 20)) return;
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw CliError("Cannot write " + path_ + ". " + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }
  void Finish() {
    Drain(true);
    if (file_) {
      try {
        file_->Commit();
      } catch (const std::exception& e) {
        throw CliError(e.what());
      }
    } else if (owned_) {
      owned_ = false;
      if (::close(fd_) != 0) throw CliError("Cannot write " + path_ + ". " + std::strerror(errno));
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool owned_ = false;             // a device or pipe opened here
  std::optional<TempFile> file_;  // the new file, until it replaces the named one
  std::string buffer_;
};

void WriteJsonValue(const FieldDef& def, const FieldValue& value, std::string& out) {
  if (value.IsNull()) {
    out += "null";
  } else if (def.type == FieldType::ftDate) {
    json::WriteString(FormatDayNumber(value.AsInteger()), out);
  } else if (value.IsInteger()) {
    out += std::to_string(value.AsInteger());
  } else {
    json::WriteString(ToUtf8(value.AsText()), out);
  }
}

void ExportJson(VaultDocument& vault, Output& output) {
  std::string& out = output.Buffer();
  out += "{\n  \"format\": \"";
  out += kFormat;
  out += "\",\n  \"version\": " + std::to_string(kVersion);
  for (const NamedTable& t : ExportTables(vault)) {
    const ClientDataSet& table = *t.table;
    std::vector<FieldDef> defs;
    for (int f = 0; f < table.FieldCount(); ++f) defs.push_back(DefOf(table, f));
    out += ",\n  \"";
    out += t.name;
    out += "\": [";
    for (int p = 0; p < table.RecordCount(); ++p) {
      out += p ? ",\n    {" : "\n    {";
      for (std::size_t f = 0; f < defs.size(); ++f) {
        if (f) out += ", ";
        json::WriteString(ToUtf8(defs[f].name), out);
        out += ": ";
        WriteJsonValue(defs[f], table.ValueAt(p, static_cast<int>(f)), out);
      }
      out += "}";
      output.Drain();
    }
    out += table.RecordCount() ? "\n  ]" : "]";
  }
  out += "\n}\n";
}

void AppendCsvCell(const std::string& text, std::string& out) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void ExportCsv(VaultDocument& vault, const std::string& tableName, Output& output) {
  const ClientDataSet* table = nullptr;
  for (const NamedTable& t : ExportTables(vault)) {
    if (tableName == t.name) table = t.table;
  }
  if (!table) throw UsageError("unknown table \"" + tableName + "\"; one of passwordCategories, passwords, cards, cardCategories");
  std::string& out = output.Buffer();
  std::vector<FieldDef> defs;
  for (int f = 0; f < table->FieldCount(); ++f) {
    defs.push_back(DefOf(*table, f));
    if (f) out += ',';
    AppendCsvCell(ToUtf8(defs.back().name), out);
  }
  out += "\r\n";
  for (int p = 0; p < table->RecordCount(); ++p) {
    for (std::size_t f = 0; f < defs.size(); ++f) {
      if (f) out += ',';
      AppendCsvCell(DisplayValue(defs[f], table->ValueAt(p, static_cast<int>(f))), out);
    }
    out += "\r\n";
    output.Drain();
  }
}

// ---- import

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A row as given: a value (null included) for each field the row names, nothing for the others.
using ImportedRow = std::vector<std::optional<FieldValue>>;

struct ImportedTable {
  LocalDataSet* table;
  std::vector<ImportedRow> rows;
};

// Converts one JSON row into the table's fields; unknown fields and cut texts are warned about.
ImportedRow ConvertRow(const json::Value& object, const std::vector<FieldDef>& defs, const std::string& where,
                       std::map<std::string, int>& fieldOfKey, std::vector<std::string>& warnings) {
  if (!object.IsObject()) throw CliError(where + ": a row must be an object");
  ImportedRow row(defs.size());
  for (const auto& [key, value] : object.AsObject()) {
    const std::string folded = Lower(key);
    auto it = fieldOfKey.find(folded);
    if (it == fieldOfKey.end()) {
      // Keys are UTF-8, field names Windows-1252.
      const std::optional<std::string> name = Utf8ToCp1252(key);
      int index = -1;
      for (std::size_t f = 0; name && f < defs.size(); ++f) {
        if (SameFieldName(defs[f].name, *name)) index = static_cast<int>(f);
      }
      it = fieldOfKey.emplace(folded, index).first;
      if (index < 0) warnings.push_back(where.substr(0, where.find(' ')) + ": unknown field \"" + key + "\" ignored");
    }
    const int f = it->second;
    if (f < 0) continue;
    const FieldDef& def = defs[static_cast<std::size_t>(f)];
    const std::string at = where + ", field \"" + ToUtf8(def.name) + "\"";
    std::optional<FieldValue>& cell = row[static_cast<std::size_t>(f)];
    if (cell) throw CliError(at + ": given twice");
    cell = FieldValue();
    if (value.IsNull()) continue;
    switch (def.type) {
      case FieldType::ftInteger:
        if (!value.IsInteger() || value.AsInteger() < std::numeric_limits<std::int32_t>::min() ||
            value.AsInteger() > std::numeric_limits<std::int32_t>::max()) {
          throw CliError(at + ": expected a 32-bit integer, not a " + value.KindName());
        }
        cell = FieldValue::Integer(static_cast<std::int32_t>(value.AsInteger()));
        break;
      case FieldType::ftDate:
        if (!value.IsString()) throw CliError(at + ": expected a date \"YYYY-MM-DD\", not a " + value.KindName());
        try {
          cell = FieldValue::Integer(ParseDayNumber(value.AsString()));
        } catch (const EConvertError&) {
          throw CliError(at + ": \"" + value.AsString() + "\" is not a date of the form YYYY-MM-DD or +YYYYYY-MM-DD");
        }
        break;
      case FieldType::ftString:
      case FieldType::ftMemo: {
        if (!value.IsString()) throw CliError(at + ": expected a string, not a " + value.KindName());
        std::string text = ToVaultText(value.AsString(), at);
        if (def.type == FieldType::ftString && def.size > 0 && text.size() > static_cast<std::size_t>(def.size)) {
          text.resize(static_cast<std::size_t>(def.size));
          warnings.push_back(at + ": cut to " + Counted(static_cast<std::size_t>(def.size), "character", "characters"));
        }
        if (!text.empty()) cell = FieldValue::Text(std::move(text));
        break;
      }
    }
  }
  return row;
}

std::string ReadInput(const std::string& path) {
  if (path == "-") return ReadStdinRest();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of the JSON.
std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Two categories of one table with the same ID would be one node for the tree and both for
// deleting: refused. A null ID reads as 0, as everywhere.
void CheckCategoryIds(const ImportedTable& imported, const char* tableName) {
  const DataField* idField = imported.table->FindField("ID");
  if (!idField) return;
  std::unordered_map<std::int32_t, std::size_t> rowOfId;
  for (std::size_t r = 0; r < imported.rows.size(); ++r) {
    const std::optional<FieldValue>& id = imported.rows[r][static_cast<std::size_t>(idField->Index())];
    const std::int32_t value = id ? id->AsInteger() : 0;
    const auto [it, added] = rowOfId.emplace(value, r);
    if (!added) {
      throw CliError(std::string(tableName) + " rows " + std::to_string(it->second + 1) + " and " +
                     std::to_string(r + 1) + " have the same ID " + std::to_string(value) +
                     "; category IDs must differ");
    }
  }
}

}  // namespace

int Export(const CommandLine& line) {
  const std::string format = line.Value("--format").value_or("json");
  if (format != "json" && format != "csv") throw UsageError("--format must be json or csv");
  if (format == "json" && line.Value("--table")) throw UsageError("--table goes with --format csv");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  Output output(line.Value("--output"));
  if (format == "json") {
    ExportJson(session.Vault(), output);
  } else {
    ExportCsv(session.Vault(), line.Value("--table").value_or("passwords"), output);
  }
  output.Finish();
  return kExitSuccess;
}

int Import(const CommandLine& line) {
  const std::optional<std::string> input = line.Value("--json");
  if (!input) throw UsageError("import needs --json IN");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();

  json::Value document;
  try {
    document = json::Parse(WithoutByteOrderMark(ReadInput(*input)));
  } catch (const json::ParseError& e) {
    throw CliError(*input + ": " + e.what());
  }
  const json::Value* format = document.Find("format");
  const json::Value* version = document.Find("version");
  if (!document.IsObject() || !format || !format->IsString() || format->AsString() != kFormat) {
    throw CliError(*input + ": not a Kelvane export (\"format\" must be \"kelvane-export\")");
  }
  if (!version || !version->IsInteger() || version->AsInteger() != kVersion) {
    throw CliError(*input + ": unsupported export version (this program reads version 1)");
  }

  // Everything is converted and checked before the first row is stored.
  std::vector<std::string> warnings;
  std::vector<ImportedTable> tables;
  for (const NamedTable& t : ExportTables(vault)) {
    const json::Value* rows = document.Find(t.name);
    if (!rows || !rows->IsArray()) throw CliError(*input + ": \"" + t.name + "\" must be an array of rows");
    std::vector<FieldDef> defs;
    for (int f = 0; f < t.table->FieldCount(); ++f) defs.push_back(DefOf(*t.table, f));
    ImportedTable imported{t.table, {}};
    std::map<std::string, int> fieldOfKey;
    const json::Array& array = rows->AsArray();
    imported.rows.reserve(array.size());
    for (std::size_t r = 0; r < array.size(); ++r) {
      imported.rows.push_back(ConvertRow(array[r], defs, std::string(t.name) + " row " + std::to_string(r + 1),
                                         fieldOfKey, warnings));
    }
    if (t.table == &vault.lcldtstPwdCat || t.table == &vault.lcldtstCardCat) CheckCategoryIds(imported, t.name);
    tables.push_back(std::move(imported));
  }
  for (const auto& [key, value] : document.AsObject()) {
    bool known = key == "format" || key == "version";
    for (const NamedTable& t : ExportTables(vault)) known = known || key == t.name;
    if (!known) warnings.push_back(*input + ": unknown member \"" + key + "\" ignored");
  }

  bool empty = true;
  for (const ImportedTable& t : tables) empty = empty && t.table->RecordCount() == 0;
  if (!empty && !line.Has("--replace")) {
    throw CliError("The vault is not empty; use --replace to replace its content by the import");
  }
  for (const std::string& w : warnings) std::cerr << "kelvane-cli: warning: " << w << '\n';

  for (ImportedTable& t : tables) {
    LocalDataSet& table = *t.table;
    if (table.RecordCount() > 0) table.CreateDataSet();  // empty, keeping the table's own layout
    const ControlsPause pause(table);
    for (const ImportedRow& row : t.rows) {
      table.Append();  // the new-row defaults first, for the fields the row leaves out
      for (int f = 0; f < table.FieldCount(); ++f) {
        const std::optional<FieldValue>& value = row[static_cast<std::size_t>(f)];
        if (value) table.Fields(f).SetAsVariant(*value);
      }
      table.Post();
    }
  }
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli

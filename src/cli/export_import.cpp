// export and import: the vault's tables as JSON (all four) or CSV (one), and JSON back in; other
// password keepers' files in and out through interchange/.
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
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/terminal_input.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "interchange/import_formats.h"
#include "interchange/vault_export.h"
#include "interchange/vault_import.h"
#include "storage/day_number.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/secure_memory.h"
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
    try {
      const std::string real = ResolveLinks(*path);
      struct stat info;
      if (::stat(real.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        fd_ = ::open(real.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw CliError("Cannot open file \"" + *path + "\". " + std::strerror(errno));
        owned_ = true;
        return;
      }
      file_.emplace(real);
    } catch (const EStreamError& e) {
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
    json::WriteString(std::string(value.AsText()), out);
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
    defs.reserve(table.FieldCount());
    for (int f = 0; f < table.FieldCount(); ++f) defs.push_back(DefOf(table, f));
    out += ",\n  \"";
    out += t.name;
    out += "\": [";
    for (int p = 0; p < table.RecordCount(); ++p) {
      out += p ? ",\n    {" : "\n    {";
      for (std::size_t f = 0; f < defs.size(); ++f) {
        if (f) out += ", ";
        json::WriteString(std::string(defs[f].name), out);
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
    AppendCsvCell(std::string(defs.back().name), out);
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

// A value of a row as the reader found it: a scalar, or the start of an array or object.
struct Scalar {
  const char* kind;  // "null", "boolean", "number", "string", "array" or "object", for messages
  std::int64_t integer = 0;
  bool isInteger = false;
  std::string* text = nullptr;
};

// One of the vault's tables as the import fills it.
struct ImportedTable {
  NamedTable named;
  std::vector<FieldDef> defs;
  std::map<std::string, int> fieldOfKey;  // folded key to field, -1 for an unknown one
  bool categories = false;                // a category table, whose IDs must differ
  std::vector<std::int32_t> ids;          // the IDs of its rows, in the order given
  bool given = false, isArray = false;
  std::size_t rows = 0;
  std::optional<std::string> fault;       // the first row that cannot be stored as it is
  std::optional<std::string> storeFault;  // the first row the table refused
  std::vector<std::string> warnings;
};

// Reads an export straight into the vault's tables, emptied first: the document is never held
// as a whole, so a large import needs little more memory than its vault. Faults of the content
// are kept and reported once the whole text has been read, in the order of the tables, so that a
// fault of the JSON text wins; a failed import leaves the file as it was, since the session saves
// only on success.
class ImportReader final : public json::Handler {
 public:
  explicit ImportReader(VaultDocument& vault) {
    for (const NamedTable& t : ExportTables(vault)) {
      ImportedTable& imported = tables_.emplace_back();
      imported.named = t;
      imported.categories = t.table == &vault.lcldtstPwdCat || t.table == &vault.lcldtstCardCat;
      for (int f = 0; f < t.table->FieldCount(); ++f) imported.defs.push_back(DefOf(*t.table, f));
      wasEmpty_ = wasEmpty_ && t.table->RecordCount() == 0;
      if (t.table->RecordCount() > 0) t.table->CreateDataSet();  // empty, keeping the table's own layout
      pauses_.emplace_back(*t.table);
    }
  }
  ImportReader(const ImportReader&) = delete;
  ImportReader& operator=(const ImportReader&) = delete;

  // Throws the first fault of the content, as found in the tables' order.
  void Check(const std::string& input, bool replace) {
    if (!rootIsObject_ || format_ != kFormat) {
      throw CliError(input + ": not a Kelvane export (\"format\" must be \"kelvane-export\")");
    }
    if (version_ != kVersion) throw CliError(input + ": unsupported export version (this program reads version 1)");
    for (ImportedTable& t : tables_) {
      if (!t.given || !t.isArray) throw CliError(input + ": \"" + t.named.name + "\" must be an array of rows");
      if (t.fault) throw CliError(*t.fault);
      if (t.categories) CheckCategoryIds(t);
    }
    if (!wasEmpty_ && !replace) {
      throw CliError("The vault is not empty; use --replace to replace its content by the import");
    }
    for (const ImportedTable& t : tables_) {
      if (t.storeFault) throw CliError(*t.storeFault);
    }
  }

  std::vector<std::string> Warnings(const std::string& input) const {
    std::vector<std::string> all;
    for (const ImportedTable& t : tables_) all.insert(all.end(), t.warnings.begin(), t.warnings.end());
    for (const std::string& key : unknownMembers_) all.push_back(input + ": unknown member \"" + key + "\" ignored");
    return all;
  }

  void Null() override { Value({"null"}); }
  void Boolean(bool) override { Value({"boolean"}); }
  void Integer(std::int64_t value) override { Value({"number", value, true}); }
  void Double(double) override { Value({"number"}); }
  void String(std::string& value) override { Value({"string", 0, false, &value}); }
  void StartObject() override {
    if (Value({"object"}) && depth_ == 0) rootIsObject_ = true;
    if (depth_ == 2 && !skipping_ && table_) StartRow();
    Open();
  }
  void StartArray() override {
    if (Value({"array"}) && depth_ == 1 && table_) table_->isArray = true;
    Open();
  }
  void Key(std::string& name) override {
    if (skipping_) return;
    if (depth_ == 1) {
      member_ = name;
      table_ = nullptr;
      for (ImportedTable& t : tables_) {
        if (name == t.named.name) {
          table_ = &t;
          t.given = true;
        }
      }
      if (!table_ && name != "format" && name != "version") unknownMembers_.push_back(name);
    } else if (depth_ == 3 && table_) {
      field_ = FieldOf(*table_, name);
    }
  }
  void EndObject() override {
    Close();
    if (depth_ == 2 && !skipping_ && table_ && inRow_) EndRow();
  }
  void EndArray() override { Close(); }

 private:
  // A value at the current place. Returns whether it is looked at; a value that is not (an
  // unknown member, a row in a failed table) is skipped with all it holds.
  bool Value(const Scalar& value) {
    if (skipping_) return false;
    const bool container = value.kind == std::string_view("object") || value.kind == std::string_view("array");
    bool used = false;
    if (depth_ == 0) {
      used = value.kind == std::string_view("object");
    } else if (depth_ == 1) {
      if (member_ == "format") {
        format_ = value.text ? std::optional<std::string>(*value.text) : std::nullopt;
      } else if (member_ == "version") {
        version_ = value.isInteger ? std::optional<std::int64_t>(value.integer) : std::nullopt;
      } else if (table_) {
        used = value.kind == std::string_view("array");
      }
    } else if (depth_ == 2 && table_) {
      ++table_->rows;
      used = value.kind == std::string_view("object") && !table_->fault;
      if (!used && !table_->fault) table_->fault = Where() + ": a row must be an object";
    } else if (depth_ == 3 && table_ && inRow_) {
      if (field_ >= 0 && !table_->fault) {
        try {
          StoreCell(value);
        } catch (const CliError& e) {
          table_->fault = e.what();
        }
      }
    }
    if (container && !used) skipping_ = depth_ + 1;
    return used;
  }

  void Open() { ++depth_; }
  void Close() {
    if (skipping_ == depth_) skipping_ = 0;
    --depth_;
  }

  std::string Where() const { return std::string(table_->named.name) + " row " + std::to_string(table_->rows); }
  std::string At(int field) const {
    return Where() + ", field \"" + std::string(table_->defs[static_cast<std::size_t>(field)].name) + "\"";
  }

  // The field a row's key names, matched without case.
  int FieldOf(ImportedTable& t, const std::string& key) {
    const std::string folded = Lower(key);
    auto it = t.fieldOfKey.find(folded);
    if (it == t.fieldOfKey.end()) {
      int index = -1;
      for (std::size_t f = 0; f < t.defs.size(); ++f) {
        if (SameFieldName(t.defs[f].name, key)) index = static_cast<int>(f);
      }
      it = t.fieldOfKey.emplace(folded, index).first;
      if (index < 0) t.warnings.push_back(std::string(t.named.name) + ": unknown field \"" + key + "\" ignored");
    }
    return it->second;
  }

  void StartRow() {
    inRow_ = true;
    field_ = -1;
    row_.assign(table_->defs.size(), std::nullopt);
  }

  // Converts one value of a row into its field; a text past its limit is refused, never cut.
  void StoreCell(const Scalar& value) {
    const FieldDef& def = table_->defs[static_cast<std::size_t>(field_)];
    std::optional<FieldValue>& cell = row_[static_cast<std::size_t>(field_)];
    if (cell) throw CliError(At(field_) + ": given twice");
    cell = FieldValue();
    if (value.kind == std::string_view("null")) return;
    switch (def.type) {
      case FieldType::ftInteger:
        if (!value.isInteger || value.integer < std::numeric_limits<std::int32_t>::min() ||
            value.integer > std::numeric_limits<std::int32_t>::max()) {
          throw CliError(At(field_) + ": expected a 32-bit integer, not a " + value.kind);
        }
        cell = FieldValue::Integer(static_cast<std::int32_t>(value.integer));
        break;
      case FieldType::ftDate:
        if (!value.text) throw CliError(At(field_) + ": expected a date \"YYYY-MM-DD\", not a " + value.kind);
        try {
          cell = FieldValue::Integer(ParseDayNumber(*value.text));
        } catch (const EConvertError&) {
          throw CliError(At(field_) + ": \"" + *value.text + "\" is not a date of the form YYYY-MM-DD or +YYYYYY-MM-DD");
        }
        break;
      case FieldType::ftString:
      case FieldType::ftMemo: {
        if (!value.text) throw CliError(At(field_) + ": expected a string, not a " + value.kind);
        std::string text = CheckedUtf8(*value.text, At(field_));
        if (text.size() > TextLimit(def)) {
          throw CliError(At(field_) + ": " + std::to_string(text.size()) + " bytes, more than the " +
                         std::to_string(TextLimit(def)) + " a vault holds there");
        }
        if (!text.empty()) cell = FieldValue::Text(std::move(text));
        break;
      }
    }
  }

  // Stores a complete row: the new-row defaults first, for the fields the row leaves out.
  void EndRow() {
    inRow_ = false;
    if (table_->fault) return;
    LocalDataSet& table = *table_->named.table;
    if (table_->categories) {
      const DataField* id = table.FindField("ID");
      const std::optional<FieldValue>* cell = id ? &row_[static_cast<std::size_t>(id->Index())] : nullptr;
      table_->ids.push_back(cell && *cell ? (*cell)->AsInteger() : 0);  // a null ID reads as 0, as everywhere
    }
    if (table_->storeFault) return;
    try {
      table.Append();
      for (int f = 0; f < table.FieldCount(); ++f) {
        const std::optional<FieldValue>& value = row_[static_cast<std::size_t>(f)];
        if (value) table.Fields(f).SetAsVariant(*value);
      }
      table.Post();
    } catch (const Exception& e) {
      table_->storeFault = e.what();
      table.Cancel();
    }
  }

  // Two categories of one table with the same ID would be one node for the tree and both for
  // deleting: refused.
  static void CheckCategoryIds(const ImportedTable& t) {
    if (!t.named.table->FindField("ID")) return;
    std::unordered_map<std::int32_t, std::size_t> rowOfId;
    for (std::size_t r = 0; r < t.ids.size(); ++r) {
      const std::int32_t value = t.ids[r];
      const auto [it, added] = rowOfId.emplace(value, r);
      if (!added) {
        throw CliError(std::string(t.named.name) + " rows " + std::to_string(it->second + 1) + " and " +
                       std::to_string(r + 1) + " have the same ID " + std::to_string(value) +
                       "; category IDs must differ");
      }
    }
  }

  std::vector<ImportedTable> tables_;
  std::deque<ControlsPause> pauses_;  // the tables' views wait for the whole import
  bool wasEmpty_ = true;
  bool rootIsObject_ = false;
  std::optional<std::string> format_;
  std::optional<std::int64_t> version_;
  std::vector<std::string> unknownMembers_;

  std::size_t depth_ = 0;     // arrays and objects open
  std::size_t skipping_ = 0;  // the depth of the container being skipped, 0 when none
  std::string member_;                 // the member of the document being read
  ImportedTable* table_ = nullptr;     // the table that member names
  bool inRow_ = false;
  int field_ = -1;                     // the field of the row's current key, -1 when unknown
  std::vector<std::optional<FieldValue>> row_;
};

}  // namespace

int Export(const CommandLine& line) {
  const std::string format = line.Value("--format").value_or("json");
  if (format != "json" && format != "csv" && format != "keepass-xml" && format != "keepassxc-csv") {
    throw UsageError("--format must be json, csv, keepass-xml or keepassxc-csv");
  }
  if (format != "csv" && line.Value("--table")) throw UsageError("--table goes with --format csv");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  std::optional<std::string> outputPath = line.Value("--output");
  if (outputPath == "-") outputPath.reset();  // "-" is stdout, as for import's input
  Output output(outputPath);
  if (format == "json") {
    ExportJson(session.Vault(), output);
  } else if (format == "csv") {
    ExportCsv(session.Vault(), line.Value("--table").value_or("passwords"), output);
  } else {
    try {
      output.Buffer() = format == "keepass-xml" ? interchange::ExportKeePassXml(session.Vault())
                                                : interchange::ExportKeePassXcCsv(session.Vault());
    } catch (const std::runtime_error& e) {
      throw CliError(e.what());
    }
  }
  output.Finish();
  return kExitSuccess;
}

namespace {

// import FILE --from FORMAT IN: another program's export added to the vault, with a report.
int ImportFrom(const CommandLine& line, const std::string& formatName) {
  const std::optional<interchange::ImportFormat> format = interchange::ImportFormatNamed(formatName);
  if (!format) {
    throw UsageError("--from must be keepass-xml, keepassxc-csv, bitwarden-json, chromium-csv or firefox-csv");
  }
  if (line.positional.size() != 2) throw UsageError("import --from FORMAT needs the file to import after the vault");
  if (line.Value("--json") || line.Has("--replace")) throw UsageError("--from goes without --json and --replace");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const std::string& input = line.positional[1];
  std::string text;
  struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { WipeMemory(text.data(), text.size()); }
  } wipe{text};  // the file holds every secret in clear
  if (input == "-") {
    text = ReadStdinRest();
  } else {
    std::ifstream in(input, std::ios::binary);
    if (!in) throw CliError("Cannot open file \"" + input + "\". " + std::strerror(errno));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw CliError("Cannot read file \"" + input + "\". " + std::strerror(errno));
  }
  interchange::ImportReport report;
  try {
    report = interchange::ImportEntries(interchange::ReadImport(*format, text), session.Vault(),
                                        {.keepSecretsInNotes = line.Has("--keep-in-notes")});
  } catch (const interchange::FormatError& e) {
    throw CliError(input + ": " + e.what());
  }
  std::cout << interchange::FormatReport(report);
  if (report.secretsRefused) std::cout << "--keep-in-notes imports those entries with the secret in Notes.\n";
  std::cout << std::flush;
  if (report.imported > 0) session.Save();
  return kExitSuccess;
}

}  // namespace

int Import(const CommandLine& line) {
  if (const std::optional<std::string> from = line.Value("--from")) return ImportFrom(line, *from);
  const std::optional<std::string> input = line.Value("--json");
  if (!input) throw UsageError("import needs --json IN or --from FORMAT IN");
  if (line.positional.size() != 1) throw UsageError("import --json IN takes no further file");
  if (line.Has("--keep-in-notes")) throw UsageError("--keep-in-notes goes with --from");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);

  ImportReader reader(session.Vault());
  try {
    if (*input == "-") {
      json::Read(ReadStdinRest(), reader);
    } else {
      std::ifstream in(*input, std::ios::binary);
      if (!in) throw CliError("Cannot open file \"" + *input + "\". " + std::strerror(errno));
      json::Read(in, reader);
    }
  } catch (const json::ParseError& e) {
    throw CliError(*input + ": " + e.what());
  }
  reader.Check(*input, line.Has("--replace"));
  for (const std::string& w : reader.Warnings(*input)) std::cerr << "kelvane-cli: warning: " << w << '\n';
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli

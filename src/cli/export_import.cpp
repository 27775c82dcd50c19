// export and import: the vault's tables as JSON (all four) or CSV (one), and JSON back in; other
// password keepers' files in and out through interchange/.
//
// JSON form: {"format": "kelvane-export", "version": 1, "passwordCategories": [...],
// "passwords": [...], "cards": [...], "cardCategories": [...]}; each row an object whose keys are
// the stored field names in field order (in UTF-8); integers as numbers, dates as "YYYY-MM-DD"
// (days outside the years 1 to 9999 with an expanded year, "+010000-01-01", see day_number.h),
// texts as UTF-8 strings, null for a null field. Import takes a leading byte-order mark; a field
// a row leaves out gets what a new row gets (the new-row handler's Category 0). A vault whose
// entries hold attachments adds "attachments": [{"sha256": HEX, "data": BASE64}, ...], the bytes of
// each file the entries' references name, once per content, in the order of the hashes; a vault
// without any writes no such member.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/json_import.h"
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

// The "attachments" member, none when no entry holds a file.
void ExportAttachmentBytes(const VaultDocument& vault, Output& output) {
  std::map<std::string, AttachmentRef> referenced;  // by SHA-256, each content once
  try {
    for (const LocalDataSet* entries : {&vault.passwordEntries, &vault.cardEntries}) {
      if (!entries->Active()) continue;
      for (int p = 0; p < entries->RecordCount(); ++p) {
        for (AttachmentRef& ref : vault.AttachmentsOf(*entries, p))
          referenced.emplace(ref.sha256, std::move(ref));
      }
    }
  } catch (const Exception& e) {
    throw CliError(e.what());
  }
  if (referenced.empty()) return;
  std::string& out = output.Buffer();
  out += ",\n  \"attachments\": [";
  bool first = true;
  for (const auto& [sha256, ref] : referenced) {
    const std::string* bytes = nullptr;
    try {
      bytes = &vault.AttachmentBytes(ref);
    } catch (const Exception& e) {
      throw CliError(e.what());
    }
    out += first ? "\n    {\"sha256\": \"" : ",\n    {\"sha256\": \"";
    first = false;
    out += sha256;
    out += "\", \"data\": \"";
    const std::size_t start = out.size();
    const std::size_t encoded = sodium_base64_encoded_len(bytes->size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(start + encoded);  // the encoder's closing NUL included
    sodium_bin2base64(out.data() + start, encoded, reinterpret_cast<const unsigned char*>(bytes->data()),
                      bytes->size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(start + encoded - 1);
    out += "\"}";
    output.Drain();
  }
  out += "\n  ]";
}

void ExportJson(VaultDocument& vault, Output& output) {
  std::string& out = output.Buffer();
  out += "{\n  \"format\": \"";
  out += kExportFormat;
  out += "\",\n  \"version\": " + std::to_string(kExportVersion);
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
  ExportAttachmentBytes(vault, output);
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

  JsonImport import(session.Vault());
  try {
    if (*input == "-") {
      json::Read(ReadStdinRest(), import.Handler());
    } else {
      std::ifstream in(*input, std::ios::binary);
      if (!in) throw CliError("Cannot open file \"" + *input + "\". " + std::strerror(errno));
      json::Read(in, import.Handler());
    }
  } catch (const json::ParseError& e) {
    throw CliError(*input + ": " + e.what());
  }
  import.Check(*input, line.Has("--replace"));
  for (const std::string& w : import.Warnings(*input)) std::cerr << "kelvane-cli: warning: " << w << '\n';
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli

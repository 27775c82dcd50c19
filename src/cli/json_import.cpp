#include "cli/json_import.h"

#include <sodium.h>

#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cli/cli_error.h"
#include "cli/vault_text.h"
#include "storage/base64.h"
#include "storage/day_number.h"
#include "storage/errors.h"
#include "storage/field_def.h"
#include "storage/row_uuid.h"
#include "storage/secure_memory.h"

namespace kelvane::cli {

namespace {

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
  std::unordered_map<std::string, std::size_t> rowOfUuid;  // the row that gave each UUID
  bool given = false, isArray = false;
  std::size_t rows = 0;
  std::optional<std::string> fault;       // the first row that cannot be stored as it is
  std::optional<std::string> storeFault;  // the first row the table refused
  std::vector<std::string> warnings;
};

constexpr std::string_view kAttachmentsMember = "attachments";

bool IsHexHash(std::string_view text) {
  if (text.size() != 2 * kAttachmentHashSize) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A fault of the "attachments" member: its item (from 1; 0 for the member itself) and the hash
// it gives, by which the message names the file.
struct AttachmentFault {
  std::size_t item = 0;
  std::string sha256;
  std::string what;
};

}  // namespace

// Reads an export straight into the vault's tables, emptied first: the document is never held
// as a whole, so a large import needs little more memory than its vault. Faults of the content
// are kept and reported once the whole text has been read, in the order of the tables, so that a
// fault of the JSON text wins; a failed import leaves the file as it was, since the session saves
// only on success.
class JsonImport::Reader final : public json::Handler {
 public:
  explicit Reader(VaultDocument& vault) : vault_(vault) {
    for (const NamedTable& t : ExportTables(vault)) {
      ImportedTable& imported = tables_.emplace_back();
      imported.named = t;
      imported.categories = t.table == &vault.passwordCategories || t.table == &vault.cardCategories;
      for (int f = 0; f < t.table->FieldCount(); ++f) imported.defs.push_back(DefOf(*t.table, f));
      wasEmpty_ = wasEmpty_ && t.table->RecordCount() == 0;
      if (t.table->RecordCount() > 0) t.table->CreateDataSet();  // empty, keeping the table's own layout
      pauses_.emplace_back(*t.table);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Throws the first fault of the content, as found in the tables' order.
  void Check(const std::string& input, bool replace) {
    if (!rootIsObject_ || format_ != kExportFormat) {
      throw CliError(input + ": not a Kelvane export (\"format\" must be \"kelvane-export\")");
    }
    if (version_ != kExportVersion) throw CliError(input + ": unsupported export version (this program reads version 1)");
    for (ImportedTable& t : tables_) {
      if (!t.given || !t.isArray) throw CliError(input + ": \"" + t.named.name + "\" must be an array of rows");
      if (t.fault) throw CliError(*t.fault);
      if (t.categories) CheckCategoryIds(t);
    }
    if (attachmentFault_) throw CliError(AttachmentFaultText(*attachmentFault_));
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
    for (const std::string& key : unknownAttachmentKeys_) {
      all.push_back(input + ": attachments: unknown member \"" + key + "\" ignored");
    }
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
    if (depth_ == 2 && !skipping_ && member_ == kAttachmentsMember) StartAttachment();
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
      if (!table_ && name != "format" && name != "version" && name != kAttachmentsMember) {
        unknownMembers_.push_back(name);
      }
    } else if (depth_ == 3 && table_) {
      field_ = FieldOf(*table_, name);
    } else if (depth_ == 3 && inAttachment_) {
      attachmentKey_ = name;
    }
  }
  void EndObject() override {
    Close();
    if (depth_ == 2 && !skipping_ && table_ && inRow_) EndRow();
    if (depth_ == 2 && !skipping_ && inAttachment_) EndAttachment();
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
      } else if (member_ == kAttachmentsMember) {
        used = value.kind == std::string_view("array");
        if (!used) attachmentFault_ = AttachmentFault{0, "", "\"attachments\" must be an array"};
      }
    } else if (depth_ == 2 && member_ == kAttachmentsMember) {
      ++attachmentItems_;
      used = value.kind == std::string_view("object") && !attachmentFault_;
      if (!used && !attachmentFault_)
        attachmentFault_ = AttachmentFault{attachmentItems_, "", "must be an object"};
    } else if (depth_ == 3 && inAttachment_) {
      StoreAttachmentValue(value);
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

  // Converts one value of a row into its field; a text past its limit is refused.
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
        if (SameFieldName(def.name, "UUID") && !text.empty()) {
          const std::optional<std::string> uuid = UuidFromText(text);
          if (!uuid) throw CliError(At(field_) + ": \"" + text + "\" is not a UUID of 32 hex digits");
          const auto [first, fresh] = table_->rowOfUuid.emplace(*uuid, table_->rows);
          if (!fresh) {
            throw CliError(At(field_) + ": UUID " + *uuid + " is also that of row " +
                           std::to_string(first->second) + "; each row must have its own");
          }
          text = *uuid;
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
      // A row given without its UUID (null or "") gets a new one.
      if (DataField* uuid = table.FindField("UUID"); uuid && uuid->IsNull()) uuid->SetAsString(NewUuid());
      table.Post();
    } catch (const Exception& e) {
      table_->storeFault = e.what();
      table.Cancel();
    }
  }

  void StartAttachment() {
    inAttachment_ = true;
    attachmentKey_.clear();
    itemSha256_.clear();
    itemBytes_.reset();
    itemDataFault_.reset();
  }

  // A member of an attachment: its hash, kept as given until the item ends, or its bytes, decoded
  // at once so that the text is not held beside them.
  void StoreAttachmentValue(const Scalar& value) {
    if (attachmentKey_ == "sha256") {
      if (value.text && IsHexHash(*value.text)) itemSha256_ = Lower(*value.text);
    } else if (attachmentKey_ == "data") {
      if (value.text) {
        itemDataFault_ = DecodeBase64(*value.text);
        WipeText(*value.text);
      }
    } else {
      unknownAttachmentKeys_.insert(attachmentKey_);
    }
  }

  // The bytes of text into itemBytes_; else what is wrong with it.
  std::optional<std::string> DecodeBase64(const std::string& text) {
    // Refused by its length before anything is decoded: 4 characters for each 3 bytes.
    if (text.size() > sodium_base64_encoded_len(kMaxAttachmentBytes, sodium_base64_VARIANT_ORIGINAL) - 1) {
      return "more than the " + ByteCountText(kMaxAttachmentBytes) + " one attachment may hold";
    }
    std::optional<std::string> bytes = FromBase64(text);
    if (!bytes) return "\"data\" is not base64";
    itemBytes_ = std::move(*bytes);
    return std::nullopt;
  }

  // Keeps the bytes of a complete attachment once they prove to be those of its hash. Bytes that
  // do not stay in the store unreferenced, and the import fails, so they are never saved.
  void EndAttachment() {
    inAttachment_ = false;
    struct WipeOnExit {
      std::optional<std::string>& bytes;
      ~WipeOnExit() {
        if (bytes) WipeText(*bytes);
      }
    } wipe{itemBytes_};
    const auto fail = [&](std::string what) {
      attachmentFault_ = AttachmentFault{attachmentItems_, itemSha256_, std::move(what)};
    };
    if (itemSha256_.empty()) return fail("\"sha256\" must be 64 hex digits");
    if (itemDataFault_) return fail(*itemDataFault_);
    if (!itemBytes_) return fail("\"data\" must be a base64 string");
    if (keptAttachments_.count(itemSha256_)) return fail("given twice");
    if (attachmentBytes_ + itemBytes_->size() > kMaxVaultAttachmentBytes) {
      return fail("the attachments come to more than the " + ByteCountText(kMaxVaultAttachmentBytes) +
                  " a vault may hold");
    }
    const std::uint64_t size = itemBytes_->size();
    AttachmentRef kept;
    try {
      kept = vault_.KeepAttachmentBytes(itemSha256_, std::move(*itemBytes_));
    } catch (const Exception& e) {
      return fail(e.what());
    }
    if (kept.sha256 != itemSha256_) return fail("its data does not match its SHA-256 " + itemSha256_);
    keptAttachments_.insert(itemSha256_);
    attachmentBytes_ += size;
  }

  // The fault, naming the attachment by the name an entry gives its hash, where one does.
  std::string AttachmentFaultText(const AttachmentFault& fault) const {
    if (fault.item == 0) return fault.what;
    std::string name;
    for (const LocalDataSet* entries : {&vault_.passwordEntries, &vault_.cardEntries}) {
      for (int p = 0; name.empty() && !fault.sha256.empty() && p < entries->RecordCount(); ++p) {
        try {
          for (const AttachmentRef& ref : vault_.AttachmentsOf(*entries, p)) {
            if (ref.sha256 == fault.sha256) name = ref.name;
          }
        } catch (const Exception&) {
          // a reference that is no list names nothing; the save refuses it
        }
      }
    }
    return "attachments item " + std::to_string(fault.item) + (name.empty() ? "" : " (\"" + name + "\")") +
           ": " + fault.what;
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

  VaultDocument& vault_;
  std::vector<ImportedTable> tables_;
  std::deque<ControlsPause> pauses_;  // the tables' views wait for the whole import
  bool wasEmpty_ = true;
  bool rootIsObject_ = false;
  std::optional<std::string> format_;
  std::optional<std::int64_t> version_;
  std::vector<std::string> unknownMembers_;
  std::set<std::string> unknownAttachmentKeys_;

  // The "attachments" member: its items read, the hashes kept and their bytes all told.
  std::size_t attachmentItems_ = 0;
  std::set<std::string> keptAttachments_;
  std::uint64_t attachmentBytes_ = 0;
  std::optional<AttachmentFault> attachmentFault_;  // the first
  bool inAttachment_ = false;
  std::string attachmentKey_;
  std::string itemSha256_;  // lower-case; empty until a valid one is given
  std::optional<std::string> itemBytes_;
  std::optional<std::string> itemDataFault_;

  std::size_t depth_ = 0;     // arrays and objects open
  std::size_t skipping_ = 0;  // the depth of the container being skipped, 0 when none
  std::string member_;                 // the member of the document being read
  ImportedTable* table_ = nullptr;     // the table that member names
  bool inRow_ = false;
  int field_ = -1;                     // the field of the row's current key, -1 when unknown
  std::vector<std::optional<FieldValue>> row_;
};

JsonImport::JsonImport(VaultDocument& vault) : reader_(std::make_unique<Reader>(vault)) {}
JsonImport::~JsonImport() = default;

json::Handler& JsonImport::Handler() { return *reader_; }
void JsonImport::Check(const std::string& input, bool replace) { reader_->Check(input, replace); }
std::vector<std::string> JsonImport::Warnings(const std::string& input) const { return reader_->Warnings(input); }

}  // namespace kelvane::cli

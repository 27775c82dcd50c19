#include "interchange/vault_export.h"

#include <zlib.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "interchange/own_marks.h"
#include "storage/attachments.h"
#include "storage/base64.h"
#include "storage/custom_fields.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/entry_tags.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/row_uuid.h"
#include "storage/text_codec.h"
#include "storage/vault_tables.h"

namespace kelvane::interchange {

namespace {

// Memos break lines with CR LF; the other programs with LF.
std::string TextOf(const FieldValue& value) {
  const std::string_view utf8 = value.AsText();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    out += utf8[i];
  }
  return out;
}

// A category table as paths of names, from the top level down.
class CategoryTree {
 public:
  explicit CategoryTree(const ClientDataSet& table) {
    const int id = table.FieldByName("ID").Index(), name = table.FieldByName("Description").Index(),
              parent = table.FieldByName("Parent").Index();
    for (const Row* row : table.NaturalRows()) {
      // If an ID occurs twice, emplace keeps the first row.
      nodes_.emplace((*row)[id].AsInteger(), Node{TextOf((*row)[name]), (*row)[parent].AsInteger()});
    }
  }
  // Empty for 0 and for a category whose chain of parents does not reach the top level.
  std::vector<std::string> Path(std::int32_t id) const {
    // Walks from the category up to the top level, putting each name in front. With 7 "Mail" under
    // 3 "Web" under 0, Path(7) gives {"Web", "Mail"}.
    std::vector<std::string> path;
    std::set<std::int32_t> seen;
    while (id != 0) {
      const auto it = nodes_.find(id);
      // Stops at a parent that is not in the table and at an ID met before; without the second
      // test, two categories that name each other as parent would loop forever.
      if (it == nodes_.end() || !seen.insert(id).second) return {};
      path.insert(path.begin(), it->second.name);
      id = it->second.parent;
    }
    return path;
  }

 private:
  struct Node {
    std::string name;
    std::int32_t parent;
  };
  std::map<std::int32_t, Node> nodes_;
};

// The fields of one row by name; a field the table lacks reads as null.
class RowReader {
 public:
  // Keeps references only, so the table and the row must outlive the reader.
  RowReader(const ClientDataSet& table, const Row& row) : table_(table), row_(row) {}
  std::string Text(const char* field) const {
    const FieldValue* value = Value(field);
    return value ? TextOf(*value) : std::string();
  }
  const FieldValue* Value(const char* field) const {
    const DataField* f = table_.FindField(field);
    return f ? &row_[static_cast<std::size_t>(f->Index())] : nullptr;
  }

 private:
  const ClientDataSet& table_;
  const Row& row_;
};

struct Attribute {
  std::string key, value;
  bool secret = false;
  bool custom = false;  // one of the entry's custom fields
};

struct ExportEntry {
  std::string title;
  std::string uuid;  // as the tables hold it
  bool card = false;
  std::vector<Attribute> strings;  // Title, UserName, Password, URL, Notes first, then the rest
  std::optional<std::int32_t> lastAccessed;
  std::optional<std::int32_t> expires;
  std::string tags;  // the Tags value: one tag per line
  std::vector<AttachmentRef> attachments;
  std::vector<ExportEntry> history;  // earlier versions, newest first
  std::string replaced;              // of an earlier version: when it was replaced
};

// What both kinds of entry carry outside their attributes.
void ReadTagsAndExpiry(const RowReader& row, ExportEntry& entry) {
  try {
    entry.attachments = ParseAttachmentRefs(row.Text("Attachments"));
  } catch (const EConvertError& e) {
    throw std::runtime_error("Cannot export \"" + entry.title +
                             "\": its attachments cannot be read: " + e.what());
  }
  entry.tags = row.Text("Tags");
  if (const FieldValue* expires = row.Value("Expires"); expires && expires->IsInteger())
    entry.expires = expires->AsInteger();
}

// The group tree the entries are filed into.
struct Group {
  std::string name;
  std::map<std::string, std::size_t> childOfName;
  std::vector<std::size_t> children;
  std::vector<ExportEntry> entries;
  bool holdsCards = false;
  std::string uuid;  // that of the first category of its path; "" for a group no category is
};

class GroupTree {
 public:
  GroupTree() { groups_.push_back({"Root", {}, {}, {}, false, {}}); }
  std::size_t Find(const std::vector<std::string>& path) {
    std::size_t at = 0;
    for (const std::string& name : path) {
      const auto it = groups_[at].childOfName.find(name);
      if (it != groups_[at].childOfName.end()) {
        at = it->second;
        continue;
      }
      groups_.push_back({name, {}, {}, {}, false, {}});
      const std::size_t made = groups_.size() - 1;
      groups_[at].childOfName.emplace(name, made);
      groups_[at].children.push_back(made);
      at = made;
    }
    return at;
  }
  Group& operator[](std::size_t index) { return groups_[index]; }

 private:
  std::vector<Group> groups_;
};

std::vector<std::string> Prefixed(const char* first, std::vector<std::string> rest) {
  rest.insert(rest.begin(), first);
  return rest;
}

// The entry's custom fields, in order, after its other attributes; a protected one as a secret.
// The one-time password is among them as the "otp" attribute KeePassXC reads.
void AddCustomFields(const RowReader& row, ExportEntry& entry) {
  std::vector<CustomField> fields;
  try {
    fields = ParseCustomFields(row.Text("Fields"));
  } catch (const EConvertError& e) {
    throw std::runtime_error("Cannot export \"" + entry.title +
                             "\": its custom fields cannot be read: " + e.what());
  }
  for (CustomField& field : fields)
    entry.strings.push_back({std::move(field.name), std::move(field.value), field.isProtected, true});
}

ExportEntry PasswordEntryOf(const RowReader& row) {
  ExportEntry entry;
  entry.title = row.Text("Description");
  entry.uuid = row.Text("UUID");
  entry.strings = {{"Title", entry.title},
                   {"UserName", row.Text("Account")},
                   {"Password", row.Text("Password"), true},
                   {"URL", row.Text("URL")},
                   {"Notes", row.Text("Notes")}};
  for (const MarkedField& f : kMarkedPasswordFields) {
    if (std::string_view(f.field) == "LastAccessed") continue;  // a time of its own
    std::string value = row.Text(f.field);
    if (!value.empty()) entry.strings.push_back({f.attribute, std::move(value), f.secret});
  }
  AddCustomFields(row, entry);
  if (const FieldValue* last = row.Value("LastAccessed"); last && last->IsInteger())
    entry.lastAccessed = last->AsInteger();
  ReadTagsAndExpiry(row, entry);
  return entry;
}

ExportEntry CardEntryOf(const RowReader& row) {
  ExportEntry entry;
  entry.title = row.Text("Description");
  entry.uuid = row.Text("UUID");
  entry.card = true;
  entry.strings = {{"Title", entry.title},       {"UserName", ""},           {"Password", ""}, {"URL", ""},
                   {"Notes", row.Text("Notes")}, {kKindAttribute, kCardKind}};
  for (const MarkedField& f : kMarkedCardFields) {
    std::string value = row.Text(f.field);
    if (!value.empty()) entry.strings.push_back({f.attribute, std::move(value), f.secret});
  }
  ReadTagsAndExpiry(row, entry);
  AddCustomFields(row, entry);
  return entry;
}

// The entry's earlier versions, each as entryOf makes an entry of a row.
void ReadHistory(const ClientDataSet& table, const RowReader& row, ExportEntry& entry,
                 ExportEntry (*entryOf)(const RowReader&)) {
  const FieldValue* history = row.Value("History");
  if (!history || history->IsNull()) return;
  try {
    std::vector<EntryVersion> versions = ParseEntryHistory(history->AsText());
    for (const EntryVersion& version : versions) {
      const Row values = RowOfVersion(table.StoreFields(), version, Row(table.StoreFields().size()));
      ExportEntry& earlier = entry.history.emplace_back(entryOf(RowReader(table, values)));
      earlier.replaced = version.replaced;
      earlier.uuid = entry.uuid;  // one entry, in every version
    }
    WipeEntryHistory(versions);
  } catch (const EConvertError& e) {
    throw std::runtime_error("Cannot export \"" + entry.title +
                             "\": its history cannot be read: " + e.what());
  }
}

void FileEntries(const VaultDocument& vault, GroupTree& tree) {
  const CategoryTree passwordCategories(vault.passwordCategories), cardCategories(vault.cardCategories);
  // The categories first, in table order, so that empty ones are kept as groups too.
  for (const auto& [categories, cards] :
       {std::pair{&vault.passwordCategories, false}, std::pair{&vault.cardCategories, true}}) {
    const CategoryTree& names = cards ? cardCategories : passwordCategories;
    const int id = categories->FieldByName("ID").Index();
    for (const Row* row : categories->NaturalRows()) {
      const std::vector<std::string> path = names.Path((*row)[id].AsInteger());
      if (path.empty()) continue;
      Group& group = tree[tree.Find(cards ? Prefixed(kCardsGroup, path) : path)];
      if (group.uuid.empty()) group.uuid = RowReader(*categories, *row).Text("UUID");
    }
  }
  const ClientDataSet& passwords = vault.passwordEntries;
  for (const Row* stored : passwords.NaturalRows()) {
    const RowReader row(passwords, *stored);
    ExportEntry entry = PasswordEntryOf(row);
    ReadHistory(passwords, row, entry, PasswordEntryOf);
    const FieldValue* category = row.Value("Category");
    tree[tree.Find(passwordCategories.Path(category ? category->AsInteger() : 0))].entries.push_back(std::move(entry));
  }
  const ClientDataSet& cards = vault.cardEntries;
  const std::size_t cardsGroup = tree.Find({kCardsGroup});
  tree[cardsGroup].holdsCards = true;
  for (const Row* stored : cards.NaturalRows()) {
    const RowReader row(cards, *stored);
    ExportEntry entry = CardEntryOf(row);
    ReadHistory(cards, row, entry, CardEntryOf);
    const FieldValue* category = row.Value("Category");
    const std::vector<std::string> path = cardCategories.Path(category ? category->AsInteger() : 0);
    tree[path.empty() ? cardsGroup : tree.Find(Prefixed(kCardsGroup, path))].entries.push_back(std::move(entry));
  }
}

// ---- XML

// A UUID as KeePass writes it, the base64 of its 16 bytes: the row's own, or a new one for a
// group that is no category.
std::string XmlUuid(const std::string& uuid) {
  std::optional<UuidBytes> bytes = UuidToBytes(uuid);
  if (!bytes) bytes = UuidToBytes(NewUuid());
  return ToBase64(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Working byte by byte is enough, as the bytes of a multi-byte UTF-8 character are all 0x80 or
// above and match no case here. The entry argument is used only in the error message.
void AppendXmlText(std::string_view utf8, const std::string& entry, std::string& out) {
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Where char is signed, those high bytes are negative; without the cast they would be
        // taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          throw std::runtime_error("Cannot export \"" + entry + "\" as XML: it holds the control character " +
                                   std::to_string(static_cast<unsigned char>(c)) + ", which XML cannot carry");
        }
        out += c;
    }
  }
}

// The files of the exported entries, each content once, as <Meta><Binaries> holds them: an
// entry's <Binary> refers to one by its ID.
class BinaryPool {
 public:
  explicit BinaryPool(const VaultDocument& vault) : vault_(vault) {}

  // Numbers the files of the group's entries and of the groups below it. A file whose bytes the
  // vault lacks is a damaged entry when the entry holds it now; an earlier version's is left out,
  // as the vault keeps no bytes only a version refers to.
  void Collect(GroupTree& tree, std::size_t group) {
    for (const ExportEntry& entry : tree[group].entries) {
      Add(entry, true);
      for (const ExportEntry& version : entry.history) Add(version, false);
    }
    for (const std::size_t child : tree[group].children) Collect(tree, child);
  }

  // The ID of ref's bytes; nullopt for a version's file whose bytes are gone.
  std::optional<std::size_t> IdOf(const AttachmentRef& ref) const {
    const auto it = idOf_.find(ref.sha256);
    return it == idOf_.end() ? std::nullopt : std::optional(it->second);
  }

  // <Binaries>, each gzip-compressed as KeePass writes them.
  void Append(std::string& out) const {
    if (files_.empty()) return;
    out += "\t\t<Binaries>\n";
    for (std::size_t id = 0; id < files_.size(); ++id) {
      const std::string packed = Gzip(*files_[id]);
      out += "\t\t\t<Binary ID=\"" + std::to_string(id) + "\" Compressed=\"True\">" + ToBase64(packed) +
             "</Binary>\n";
    }
    out += "\t\t</Binaries>\n";
  }

 private:
  void Add(const ExportEntry& entry, bool current) {
    for (const AttachmentRef& ref : entry.attachments) {
      if (idOf_.count(ref.sha256)) continue;
      const std::string* bytes = nullptr;
      try {
        bytes = &vault_.AttachmentBytes(ref);
      } catch (const EDatabaseError& e) {
        if (!current) continue;
        throw std::runtime_error("Cannot export \"" + entry.title + "\": " + e.what());
      }
      idOf_.emplace(ref.sha256, files_.size());
      files_.push_back(bytes);
    }
  }

  static std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::bad_alloc();
    }
    std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
      throw std::runtime_error("Cannot export: an attachment could not be compressed");
    return packed;
  }

  const VaultDocument& vault_;
  std::map<std::string, std::size_t> idOf_;
  std::vector<const std::string*> files_;
};

// An entry, its earlier versions in its <History> oldest first. modified: when its values were
// made, which is when the version before them was replaced ("" when unknown).
void AppendXmlEntry(const ExportEntry& entry, const BinaryPool& binaries, const std::string& indent,
                    const std::string& modified, std::string& out) {
  out += indent + "<Entry>\n" + indent + "\t<UUID>" + XmlUuid(entry.uuid) + "</UUID>\n";
  if (entry.lastAccessed || entry.expires || !modified.empty()) {
    out += indent + "\t<Times>";
    if (!modified.empty()) out += "<LastModificationTime>" + modified + "</LastModificationTime>";
    if (entry.lastAccessed)
      out += "<LastAccessTime>" + FormatDayNumber(*entry.lastAccessed) + "T00:00:00Z</LastAccessTime>";
    if (entry.expires) {
      out +=
          "<Expires>True</Expires><ExpiryTime>" + FormatDayNumber(*entry.expires) + "T00:00:00Z</ExpiryTime>";
    }
    out += "</Times>\n";
  }
  if (!entry.tags.empty()) {
    std::string tags;
    for (const std::string& tag : ParseTags(entry.tags)) tags += (tags.empty() ? "" : ";") + tag;
    out += indent + "\t<Tags>";
    AppendXmlText(tags, entry.title, out);
    out += "</Tags>\n";
  }
  for (const Attribute& a : entry.strings) {
    out += indent + "\t<String><Key>";
    AppendXmlText(a.key, entry.title, out);
    out += a.secret ? "</Key><Value ProtectInMemory=\"True\">" : "</Key><Value>";
    AppendXmlText(a.value, entry.title, out);
    out += "</Value></String>\n";
  }
  for (const AttachmentRef& ref : entry.attachments) {
    const std::optional<std::size_t> id = binaries.IdOf(ref);
    if (!id) continue;
    out += indent + "\t<Binary><Key>";
    AppendXmlText(ref.name, entry.title, out);
    out += "</Key><Value Ref=\"" + std::to_string(*id) + "\"/></Binary>\n";
  }
  if (!entry.history.empty()) {
    out += indent + "\t<History>\n";
    for (std::size_t v = entry.history.size(); v-- > 0;) {
      // The oldest version's own making is not known: its replacement stands in.
      const std::string& made =
          v + 1 < entry.history.size() ? entry.history[v + 1].replaced : entry.history[v].replaced;
      AppendXmlEntry(entry.history[v], binaries, indent + "\t\t", made, out);
    }
    out += indent + "\t</History>\n";
  }
  out += indent + "</Entry>\n";
}

void AppendXmlGroup(GroupTree& tree, const BinaryPool& binaries, std::size_t index, int depth,
                    std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth), '\t');
  Group& group = tree[index];
  out += indent + "<Group>\n" + indent + "\t<UUID>" + XmlUuid(group.uuid) + "</UUID>\n" + indent + "\t<Name>";
  AppendXmlText(group.name, group.name, out);
  out += "</Name>\n";
  if (group.holdsCards) {
    out += indent + "\t<CustomData><Item><Key>" + kCardsGroupDataKey + "</Key><Value>" + kCardsGroupDataValue +
           "</Value></Item></CustomData>\n";
  }
  for (const ExportEntry& entry : group.entries) {
    AppendXmlEntry(entry, binaries, indent + "\t",
                   entry.history.empty() ? "" : entry.history.front().replaced, out);
  }
  for (const std::size_t child : group.children) AppendXmlGroup(tree, binaries, child, depth + 1, out);
  out += indent + "</Group>\n";
}

// ---- CSV

void AppendCsvGroup(GroupTree& tree, std::size_t index, const std::string& path, std::string& out) {
  Group& group = tree[index];
  // The root group's name, then the categories' names as the path rule escapes them.
  const std::string here = path.empty() ? group.name : path + "/" + JoinCategoryPath({group.name});
  for (const ExportEntry& entry : group.entries) {
    std::string notes, custom;
    std::map<std::string, std::string> standard;
    for (const Attribute& a : entry.strings) {
      if (a.key == "Title" || a.key == "UserName" || a.key == "Password" || a.key == "URL" ||
          a.key == "Notes" || a.key == kOneTimePasswordField) {
        standard[a.key] = a.value;
      } else if (a.custom) {
        // Before the marked block, which must end Notes; the CSV has no other place for them.
        custom += "\n" + a.key + ": " + a.value;
      } else if (a.key != kKindAttribute) {
        notes += "\n" + a.key + ": " + a.value;
      }
    }
    if (entry.lastAccessed) notes += std::string("\n") + "Last accessed: " + FormatDayNumber(*entry.lastAccessed);
    // The lines after the marking line are the fields the import brings back.
    if (entry.card || !notes.empty()) notes = (entry.card ? kCsvCardLine : kCsvPasswordLine) + notes;
    // A card has no password of its own: its number stands in.
    if (standard["Password"].empty()) {
      for (const Attribute& a : entry.strings) {
        if (a.key == "Card number") standard["Password"] = a.value;
      }
    }
    if (!custom.empty()) standard["Notes"] += standard["Notes"].empty() ? custom.substr(1) : custom;
    if (!notes.empty()) standard["Notes"] += (standard["Notes"].empty() ? "" : "\n") + notes;
    const std::string fields[] = {here,
                                  standard["Title"],
                                  standard["UserName"],
                                  standard["Password"],
                                  standard["URL"],
                                  standard["Notes"],
                                  standard[kOneTimePasswordField],
                                  "0",
                                  "",
                                  ""};
    for (std::size_t f = 0; f < std::size(fields); ++f) {
      if (f) out += ',';
      out += '"';
      for (const char c : fields[f]) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  for (const std::size_t child : group.children) AppendCsvGroup(tree, child, here, out);
}

}  // namespace

std::string ExportKeePassXml(const VaultDocument& vault) {
  GroupTree tree;
  FileEntries(vault, tree);
  BinaryPool binaries(vault);
  binaries.Collect(tree, 0);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<KeePassFile>\n\t<Meta>\n"
      "\t\t<Generator>Kelvane</Generator>\n";
  binaries.Append(out);
  out += "\t</Meta>\n\t<Root>\n";
  AppendXmlGroup(tree, binaries, 0, 2, out);
  out += "\t</Root>\n</KeePassFile>\n";
  return out;
}

// Control characters pass through unchanged here; only the XML export refuses them.
std::string ExportKeePassXcCsv(const VaultDocument& vault) {
  GroupTree tree;
  FileEntries(vault, tree);
  std::string out = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n";
  AppendCsvGroup(tree, 0, "", out);
  return out;
}

}  // namespace kelvane::interchange

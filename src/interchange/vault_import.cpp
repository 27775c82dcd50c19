#include "interchange/vault_import.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "storage/attachments.h"
#include "storage/custom_fields.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/entry_tags.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/row_uuid.h"
#include "storage/secret_note_lines.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/vault_tables.h"

namespace kelvane::interchange {

namespace {

// The vault's memos break lines with CR LF, as the entry dialogs store them.
std::string MemoLineBreaks(std::string_view text) {
  // A CR, an LF and a CR LF pair each become one CR LF: "a\rb\nc\r\nd" ends up with three equal
  // breaks. Text already in that form comes out unchanged, so a second pass does no harm.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The longest prefix of text of at most limit bytes that ends at a character.
std::size_t Utf8Boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

// The imported categories' names, each worked out once: cut to the most a category's name holds
// (for a cut, Fit keeps the whole name).
class CategoryNames {
 public:
  struct Name {
    std::string whole, cut;
    int parent;
  };

  CategoryNames(const std::vector<ImportedCategory>& categories, std::size_t categoryWidth) : width(categoryWidth) {
    names_.reserve(categories.size());
    for (const ImportedCategory& category : categories) {
      if (!IsUtf8(category.name)) {
        throw FormatError("the category \"" + category.name + "\" is not valid UTF-8");
      }
      Name& name = names_.emplace_back(Name{category.name, {}, category.parent});
      name.cut = name.whole.substr(0, Utf8Boundary(name.whole, width));
    }
  }

  const Name& operator[](int category) const { return names_[static_cast<std::size_t>(category)]; }
  std::size_t size() const { return names_.size(); }

  const std::size_t width;

 private:
  std::vector<Name> names_;
};

// One entry converted into its table's terms, or the reason it is refused.
class EntryFitter {
 public:
  EntryFitter(const ImportedEntry& entry, const ClientDataSet& table, const ImportOptions& options,
              bool keepsCustomFields)
      : entry_(entry),
        table_(table),
        options_(options),
        keepsCustomFields_(keepsCustomFields && table.FindField("Fields")) {}

  std::optional<std::string> refused;
  std::vector<std::string> changes;
  std::vector<std::pair<std::string, std::string>> values;  // field name -> Windows-1252 text

  std::vector<int> cutNamesKept;  // the categories whose cut name this entry's Notes hold whole
  std::vector<const ImportedAttachment*> attachments;  // those the entry can hold, in order

  // kept: for each category, whether an entry fitted before this one was in or below it.
  void Fit(const CategoryNames& categories, std::vector<bool>& kept) {
    const bool card = entry_.kind == ImportedEntry::Kind::Card;
    if (card) {
      Secret("Number", "card number", entry_.number);
      Secret("Pin", "PIN", entry_.pin);
      Plain("Expiration", entry_.expiration);
      Plain("Description", entry_.description);
      Plain("CustSvcPhone", entry_.phone);
      Plain("CardHolder", entry_.cardHolder);
      Secret("SecurityCode", "security code", entry_.securityCode);
    } else {
      Secret("Password", "password", entry_.password);
      Plain("Description", entry_.description);
      Plain("Account", entry_.account);
      Plain("URL", entry_.url);
      Plain("CustomerID", entry_.customerId);
      LastAccessed(entry_.lastAccessed);
    }
    Plain("User1", entry_.user1);
    Plain("User2", entry_.user2);
    Tags(entry_.tags);
    Expires(entry_.expires);
    OneTimePasswordField(entry_.oneTimePassword);
    if (refused) return;
    if (entry_.category >= 0) {
      // A cut name is kept whole once, with the first entry in or below its category: in every
      // entry below it, a deep tree's cut names would cost its depth times its entries.
      for (int at = entry_.category; at >= 0 && !kept[static_cast<std::size_t>(at)]; at = categories[at].parent) {
        kept[static_cast<std::size_t>(at)] = true;
        const CategoryNames::Name& on = categories[at];
        if (on.cut.size() == on.whole.size()) continue;
        noteLines_.push_back("Whole name of the category \"" + on.cut + "\": " + on.whole);
        cutNamesKept.push_back(at);
      }
    }
    std::string notes = MemoLineBreaks(Escaped("Notes", entry_.notes));
    std::vector<CustomField> custom;
    std::size_t customBytes = 2;  // the text of custom: "[", its items between commas, "]"
    for (const NamedValue& extra : entry_.extras) {
      if (extra.custom && keepsCustomFields_) {
        const std::optional<std::string> why = CustomFieldRefusal(custom, customBytes, extra);
        if (!why) continue;
        changes.push_back("the field \"" + extra.name + "\" is kept in Notes" +
                          (extra.secret ? " as a secret line" : "") + ": " + *why);
      }
      const std::string line = extra.secret ? SecretNoteLines(extra.name, extra.value) : extra.name + ": " + extra.value;
      notes += (notes.empty() ? "" : "\r\n") + MemoLineBreaks(Escaped("Notes", line));
      if (extra.secret) {
        changes.push_back("the secret \"" + extra.name + "\" has no field of its own; it is in Notes as \"" + extra.name +
                          " (secret): ...\"");
      }
    }
    for (const std::string& line : noteLines_) notes += (notes.empty() ? "" : "\r\n") + MemoLineBreaks(line);
    for (const std::string& why : entry_.dropped) changes.push_back(why);
    Attachments();
    if (oneTimePassword_) {
      if (std::any_of(custom.begin(), custom.end(),
                      [](const CustomField& f) { return f.name == kOneTimePasswordField; })) {
        changes.emplace_back(
            "the entry has a custom field \"otp\" already; its one-time password is kept in Notes as "
            "\"otp (secret): ...\"");
        notes += (notes.empty() ? "" : "\r\n") +
                 MemoLineBreaks(SecretNoteLines(kOneTimePasswordField, *oneTimePassword_));
      } else {
        custom.push_back({kOneTimePasswordField, std::move(*oneTimePassword_), true});
      }
      WipeText(*oneTimePassword_);
    }
    if (!notes.empty()) values.emplace_back("Notes", std::move(notes));
    if (!custom.empty()) values.emplace_back("Fields", FormatCustomFields(custom));
    WipeCustomFields(custom);
  }

 private:
  // The most the vault holds in the field, in UTF-8 bytes.
  int Width(const char* field) const {
    const DataField* f = table_.FindField(field);
    return f ? static_cast<int>(TextLimit(FieldDef{f->FieldName(), f->DataType(), f->Size(), false})) : 0;
  }

  // The text, checked to be UTF-8.
  std::string Escaped(const char* field, std::string_view utf8) {
    if (!IsUtf8(utf8)) throw FormatError(entry_.origin + ": " + field + " is not valid UTF-8");
    return std::string(utf8);
  }

  // A vault read from an older file may lack a field: what would go there is kept in Notes.
  bool Lacks(const char* field, const std::string& utf8, bool secret) {
    if (table_.FindField(field)) return false;
    noteLines_.push_back(secret ? SecretNoteLines(field, Escaped("Notes", utf8)) : std::string(field) + ": " + Escaped("Notes", utf8));
    changes.push_back(std::string("this vault's table has no field ") + field + "; the value is kept in Notes");
    return true;
  }

  void Secret(const char* field, const char* what, const std::string& utf8) {
    if (utf8.empty() || Lacks(field, utf8, true)) return;
    const int width = Width(field);
    std::string text = Escaped(field, utf8);
    std::string problem;
    if (width > 0 && static_cast<int>(text.size()) > width) {
      problem = std::string("the ") + what + " is longer than " +
                Plural(static_cast<std::size_t>(width), "byte", "bytes");
    } else {
      values.emplace_back(field, std::move(text));
      return;
    }
    if (!options_.keepSecretsInNotes) {
      if (!refused) refused = problem;
      return;
    }
    noteLines_.push_back(SecretNoteLines(field, utf8));
    changes.push_back(problem + "; it is kept in Notes as \"" + field + " (secret): ...\"");
  }

  // Into the "otp" custom field once it checks; else, or when the table has no custom fields, into Notes.
  void OneTimePasswordField(const std::string& uri) {
    if (uri.empty()) return;
    std::string why = "this vault's table has no custom fields";
    if (keepsCustomFields_) {
      try {
        ParseOneTimePasswordUri(uri);
        oneTimePassword_ = Escaped("Fields", uri);  // joins the custom fields in Fit
        return;
      } catch (const EConvertError& e) {
        why = e.what();
      }
    }
    noteLines_.push_back(SecretNoteLines(kOneTimePasswordField, Escaped("Notes", uri)));
    changes.push_back(why + "; it is kept in Notes as \"otp (secret): ...\"");
  }

  // Those of the entry's files the vault can hold; why each other one is not imported.
  void Attachments() {
    for (const ImportedAttachment& attachment : entry_.attachments) {
      const std::string subject = "the attachment \"" + attachment.name + "\" is not imported: ";
      if (!keepsCustomFields_ || !table_.FindField("Attachments")) {
        changes.push_back(subject + "this vault is kept in an older format, which holds no files");
        continue;
      }
      try {
        CheckAttachmentName(attachment.name);
      } catch (const EConvertError& e) {
        changes.push_back(subject + e.what());
        continue;
      }
      if (std::any_of(attachments.begin(), attachments.end(),
                      [&](const ImportedAttachment* a) { return a->name == attachment.name; })) {
        changes.push_back(subject + "the entry has another attachment of that name");
        continue;
      }
      attachments.push_back(&attachment);
    }
  }

  // A card entry has no such field: its last access is the other program's bookkeeping.
  void LastAccessed(const std::string& date) {
    if (date.empty()) return;
    try {
      const std::string day = FormatDayNumber(ParseDayNumber(date));
      if (!Lacks("LastAccessed", day, false)) values.emplace_back("LastAccessed", day);
    } catch (const EConvertError&) {
      noteLines_.push_back("Last accessed: " + Escaped("Notes", date));
      changes.push_back("the last access \"" + date + "\" is no date; it is kept in Notes");
    }
  }

  // A tag the vault cannot hold as one, or one given twice (letter case ignored), is left out.
  void Tags(const std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    for (const std::string& tag : tags) {
      try {
        CheckTag(Escaped("Tags", tag));
      } catch (const EConvertError& e) {
        changes.push_back(std::string(e.what()) + "; it is left out");
        continue;
      }
      if (HasTag(kept, tag)) {
        changes.push_back("the tag \"" + tag + "\" is given twice; it is kept once");
        continue;
      }
      kept.push_back(tag);
    }
    const std::string text = FormatTags(kept);
    if (!text.empty() && !Lacks("Tags", text, false)) values.emplace_back("Tags", text);
  }

  void Expires(const std::string& date) {
    if (date.empty()) return;
    try {
      const std::string day = FormatDayNumber(ParseDayNumber(date));
      if (!Lacks("Expires", day, false)) values.emplace_back("Expires", day);
    } catch (const EConvertError&) {
      noteLines_.push_back("Expires: " + Escaped("Notes", date));
      changes.push_back("the expiry \"" + date + "\" is no date; it is kept in Notes");
    }
  }

  void Plain(const char* field, const std::string& utf8) {
    if (utf8.empty() || Lacks(field, utf8, false)) return;
    std::string text = Escaped(field, utf8);
    const int width = Width(field);
    if (width > 0 && static_cast<int>(text.size()) > width) {
      noteLines_.push_back(std::string(field) + ": " + text);
      text.resize(Utf8Boundary(text, static_cast<std::size_t>(width)));
      changes.push_back(std::string(field) + " cut to " +
                        Plural(static_cast<std::size_t>(width), "byte", "bytes") +
                        "; the whole text is in Notes");
    }
    values.emplace_back(field, std::move(text));
  }

  // Adds the file's field to the custom fields, or says why it cannot be one (it then goes into
  // Notes). bytes: the size of the custom fields' text so far.
  std::optional<std::string> CustomFieldRefusal(std::vector<CustomField>& custom, std::size_t& bytes,
                                                const NamedValue& extra) {
    const std::string name = Escaped("Fields", extra.name), value = Escaped("Fields", extra.value);
    if (name.empty()) return "it has no name";
    if (name.find_first_of("\r\n") != std::string::npos) return "its name has a line break";
    if (name.size() > kMaxLineTextBytes || value.size() > kMaxLineTextBytes) {
      return "a custom field's name and value hold at most " + Plural(kMaxLineTextBytes, "byte", "bytes") +
             " each";
    }
    if (table_.FindField(name)) return "an entry's own field has that name";
    for (const CustomField& field : custom) {
      if (field.name == name) return "the entry has another field of that name";
    }
    std::vector<CustomField> one = {{name, value, extra.secret}};
    std::string text = FormatCustomFields(one);
    const std::size_t more = text.size() - 2 + (custom.empty() ? 0 : 1);
    WipeText(text);
    WipeCustomFields(one);
    if (bytes + more > kMaxNotesBytes)
      return "the entry's custom fields hold at most " + Plural(kMaxNotesBytes, "byte", "bytes") +
             " together";
    bytes += more;
    custom.push_back({name, value, extra.secret});
    return std::nullopt;
  }

  const ImportedEntry& entry_;
  const ClientDataSet& table_;
  const ImportOptions& options_;
  const bool keepsCustomFields_;
  std::optional<std::string> oneTimePassword_;  // checked, for the "otp" custom field
  std::vector<std::string> noteLines_;
};

// Gives an imported row the file's UUID unless a row of the table has it already (the same file
// imported twice): then the row keeps the new one it was made with.
class UuidKeeper {
 public:
  explicit UuidKeeper(const LocalDataSet& table)
      : column_(table.FindField("UUID") ? table.FindField("UUID")->Index() : -1) {
    if (column_ < 0) return;
    for (const Row* row : table.NaturalRows()) {
      const FieldValue& uuid = (*row)[static_cast<std::size_t>(column_)];
      if (uuid.IsText()) used_.emplace(uuid.AsText());
    }
  }

  // Call between the row's Append and Post.
  void Give(LocalDataSet& table, const std::string& uuid) {
    if (column_ < 0) return;
    if (!uuid.empty() && used_.insert(uuid).second) {
      table.Fields(column_).SetAsString(uuid);
    } else {
      used_.insert(table.Fields(column_).AsString());
    }
  }

 private:
  int column_;
  std::unordered_set<std::string> used_;
};

// The categories of one table, found by parent and exact name, made where missing.
class CategoryMaker {
 public:
  CategoryMaker(LocalDataSet& table, const std::vector<ImportedCategory>& imported)
      : table_(table), imported_(imported), uuids_(table) {
    const int id = table.FieldByName("ID").Index(), name = table.FieldByName("Description").Index(),
              parent = table.FieldByName("Parent").Index();
    for (const Row* row : table.NaturalRows()) {
      known_.emplace(std::make_pair((*row)[parent].AsInteger(), std::string((*row)[name].AsText())), (*row)[id].AsInteger());
      largest_ = std::max(largest_, (*row)[id].AsInteger());
    }
  }

  // The ID of an imported category in this table, made (with the categories it is in) when missing.
  std::int32_t Find(const CategoryNames& names, int category) {
    if (idOf_.empty()) idOf_.assign(names.size(), 0);
    std::vector<int> missing;  // from the category up to the first one that has its ID
    for (int at = category; at >= 0 && idOf_[static_cast<std::size_t>(at)] == 0; at = names[at].parent) missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      const CategoryNames::Name& name = names[*it];
      idOf_[static_cast<std::size_t>(*it)] =
          Child(name.parent >= 0 ? idOf_[static_cast<std::size_t>(name.parent)] : 0, name.cut,
                imported_[static_cast<std::size_t>(*it)].uuid);
    }
    return category >= 0 ? idOf_[static_cast<std::size_t>(category)] : 0;
  }

  std::size_t made = 0;

 private:
  std::int32_t Child(std::int32_t parent, const std::string& name, const std::string& uuid) {
    auto it = known_.find({parent, name});
    if (it == known_.end()) {
      // As NewCategoryId: one more than the largest, never wrapping to a negative ID.
      if (largest_ == std::numeric_limits<std::int32_t>::max()) {
        throw EDatabaseError("Cannot make a new category: no category ID is left above " + std::to_string(largest_));
      }
      const std::int32_t id = ++largest_;
      table_.Append();
      table_.FieldByName("ID").SetAsInteger(id);
      table_.FieldByName("Description").SetAsString(name);
      table_.FieldByName("Parent").SetAsInteger(parent);
      uuids_.Give(table_, uuid);
      table_.Post();
      ++made;
      it = known_.emplace(std::make_pair(parent, name), id).first;
    }
    return it->second;
  }

  LocalDataSet& table_;
  const std::vector<ImportedCategory>& imported_;
  UuidKeeper uuids_;
  std::vector<std::int32_t> idOf_;  // imported category -> ID, 0 until found or made
  std::map<std::pair<std::int32_t, std::string>, std::int32_t> known_;
  // Starting at 1 makes 2 the first new ID in an empty table.
  std::int32_t largest_ = 1;  // the largest ID, at least 1, whatever the table's filter
};

// Keeps the imported files in the vault while all its attachments stay within
// kMaxVaultAttachmentBytes, each content counted once.
class AttachmentBudget {
 public:
  explicit AttachmentBudget(const VaultDocument& vault) {
    for (const LocalDataSet* entries : {&vault.passwordEntries, &vault.cardEntries}) {
      if (!entries->Active() || !entries->FindField("Attachments")) continue;
      for (int p = 0, n = entries->RecordCount(); p < n; ++p) {
        try {
          for (const AttachmentRef& ref : vault.AttachmentsOf(*entries, p)) Count(ref.sha256, ref.size);
        } catch (const EConvertError&) {
          // An entry whose references cannot be read holds no file to count.
        }
      }
    }
  }

  // The references of the fitted entry's files, their bytes kept in vault; why each one left out is.
  std::vector<AttachmentRef> Keep(EntryFitter& fitter, VaultDocument& vault) {
    std::vector<AttachmentRef> refs;
    for (const ImportedAttachment* attachment : fitter.attachments) {
      const std::string sha256 = Sha256Hex(attachment->bytes);
      if (!counted_.count(sha256) && total_ + attachment->bytes.size() > kMaxVaultAttachmentBytes) {
        fitter.changes.push_back("the attachment \"" + attachment->name +
                                 "\" is not imported: the vault's attachments "
                                 "would come to more than the " +
                                 ByteCountText(kMaxVaultAttachmentBytes) + " a vault may hold");
        continue;
      }
      refs.push_back(vault.KeepAttachmentBytes(attachment->name, attachment->bytes));
      Count(sha256, attachment->bytes.size());
    }
    return refs;
  }

 private:
  void Count(const std::string& sha256, std::uint64_t size) {
    if (counted_.insert(sha256).second) total_ += size;
  }

  std::unordered_set<std::string> counted_;
  std::uint64_t total_ = 0;
};

// An earlier version's files, as references into its values: the vault keeps the bytes of the
// entry's files as they are now only, so a version keeps those of its files the entry still holds.
void AttachmentsOfVersion(EntryFitter& version, const std::vector<AttachmentRef>& current, std::size_t index,
                          std::vector<std::string>& changes) {
  std::vector<AttachmentRef> refs;
  for (const ImportedAttachment* attachment : version.attachments) {
    const std::string sha256 = Sha256Hex(attachment->bytes);
    if (std::any_of(current.begin(), current.end(),
                    [&](const AttachmentRef& r) { return r.sha256 == sha256; })) {
      refs.push_back({attachment->name, attachment->bytes.size(), sha256});
    } else {
      changes.push_back(
          "the attachment \"" + attachment->name + "\" of its earlier version " + std::to_string(index + 1) +
          " is not imported: the vault keeps the files an entry holds now, not those only an earlier "
          "version held");
    }
  }
  if (!refs.empty()) version.values.emplace_back("Attachments", FormatAttachmentRefs(refs));
}

}  // namespace

ImportReport ImportEntries(const ImportedEntries& entries, VaultDocument& vault, const ImportOptions& options) {
  ImportReport report;
  const CategoryNames categories(entries.categories, kMaxLineTextBytes);

  // Everything is fitted first, so that a fault found on the way changes nothing.
  struct Fitted {
    const ImportedEntry* entry;
    EntryFitter fitter;
    std::vector<EntryFitter> versions;  // its earlier versions that fit, newest first
  };
  std::vector<Fitted> fitted;
  fitted.reserve(entries.entries.size());
  std::vector<bool> keptCutNames(entries.categories.size(), false);
  for (const ImportedEntry& entry : entries.entries) {
    if (!entry.skipped.empty()) {
      report.skipped.push_back({entries.NameOf(entry), entry.skipped});
      continue;
    }
    const bool card = entry.kind == ImportedEntry::Kind::Card;
    Fitted& f =
        fitted.emplace_back(Fitted{&entry,
                                   EntryFitter(entry, card ? vault.cardEntries : vault.passwordEntries,
                                               options, !vault.KeepsOlderFormat()),
                                   {}});
    f.fitter.Fit(categories, keptCutNames);
    if (f.fitter.refused) {
      report.skipped.push_back({entries.NameOf(entry), *f.fitter.refused});
      ++report.secretsRefused;
      fitted.pop_back();
      continue;
    }
    for (std::size_t v = 0; v < entry.history.size(); ++v) {
      EntryFitter& version =
          f.versions.emplace_back(entry.history[v], card ? vault.cardEntries : vault.passwordEntries, options,
                                  !vault.KeepsOlderFormat());
      std::vector<bool> noCategory(entries.categories.size(), false);
      version.Fit(categories, noCategory);
      if (version.refused) {
        f.fitter.changes.push_back("its earlier version " + std::to_string(v + 1) +
                                   " is not imported: " + *version.refused);
        f.versions.pop_back();
      }
    }
    for (int category : f.fitter.cutNamesKept) {
      report.remarks.push_back({"category \"" + entries.ReportedPathOf(category) + "\"",
                                "its name is cut to " + Plural(categories.width, "byte", "bytes") +
                                    "; the whole name is in the Notes of " + entries.NameOf(entry)});
    }
  }

  const ControlsPause pauses[] = {ControlsPause(vault.passwordEntries),
                                  ControlsPause(vault.passwordCategories), ControlsPause(vault.cardEntries),
                                  ControlsPause(vault.cardCategories)};
  CategoryMaker passwordCategories(vault.passwordCategories, entries.categories),
      cardCategories(vault.cardCategories, entries.categories);
  UuidKeeper passwordUuids(vault.passwordEntries), cardUuids(vault.cardEntries);
  AttachmentBudget attachmentBudget(vault);
  for (Fitted& f : fitted) {
    const bool card = f.entry->kind == ImportedEntry::Kind::Card;
    LocalDataSet& table = card ? vault.cardEntries : vault.passwordEntries;
    const std::int32_t category = (card ? cardCategories : passwordCategories).Find(categories, f.entry->category);
    table.Append();
    for (const auto& [field, text] : f.fitter.values) table.FieldByName(field).SetAsString(text);
    table.FieldByName("Category").SetAsInteger(category);
    (card ? cardUuids : passwordUuids).Give(table, f.entry->uuid);
    const std::vector<AttachmentRef> refs = attachmentBudget.Keep(f.fitter, vault);
    if (!refs.empty()) table.FieldByName("Attachments").SetAsString(FormatAttachmentRefs(refs));
    if (!f.versions.empty() && table.FindField("History")) {
      // The versions in the table's field order, in the entry's category.
      std::vector<EntryVersion> versions;
      for (std::size_t v = 0; v < f.versions.size(); ++v) {
        AttachmentsOfVersion(f.versions[v], refs, v, f.fitter.changes);
        EntryVersion& version = versions.emplace_back(EntryVersion{f.entry->history[v].replaced, {}});
        for (const FieldDef& def : table.StoreFields()) {
          if (SameFieldName(def.name, "Category"))
            version.fields.emplace_back(def.name, std::to_string(category));
          for (const auto& [field, text] : f.versions[v].values) {
            if (SameFieldName(def.name, field)) version.fields.emplace_back(def.name, text);
          }
        }
      }
      const std::size_t limit =
          TextLimit(table.StoreFields()[static_cast<std::size_t>(table.FieldByName("History").Index())]);
      std::string text = FormatEntryHistory(versions);
      while (text.size() > limit) {
        f.fitter.changes.push_back("its earliest version " + std::to_string(versions.size()) +
                                   " is not imported: the history holds at most " +
                                   Plural(limit, "byte", "bytes"));
        versions.pop_back();
        text = FormatEntryHistory(versions);
      }
      table.FieldByName("History").SetAsString(text);
      WipeText(text);
      WipeEntryHistory(versions);
    }
    table.Post();
    ++report.imported;
    if (!f.fitter.changes.empty()) {
      const std::string name = entries.NameOf(*f.entry);
      for (std::string& why : f.fitter.changes) report.changed.push_back({name, std::move(why)});
    }
  }
  // Categories no imported entry is filed in, in or below them, are made too: in the card
  // categories when the file says they are for cards.
  std::vector<bool> holdsEntries(entries.categories.size(), false);
  for (const Fitted& f : fitted) {
    for (int at = f.entry->category; at >= 0 && !holdsEntries[static_cast<std::size_t>(at)]; at = categories[at].parent) {
      holdsEntries[static_cast<std::size_t>(at)] = true;
    }
  }
  for (std::size_t c = 0; c < entries.categories.size(); ++c) {
    if (!holdsEntries[c]) (entries.categories[c].cards ? cardCategories : passwordCategories).Find(categories, static_cast<int>(c));
  }
  report.categoriesMade = passwordCategories.made + cardCategories.made;
  for (const Remark& remark : entries.remarks) report.remarks.push_back({remark.subject, remark.why});
  return report;
}

std::string FormatReport(const ImportReport& report) {
  std::string out = "Imported " + Plural(report.imported, "entry", "entries");
  if (report.categoriesMade) out += ", made " + Plural(report.categoriesMade, "category", "categories");
  out += ".\n";
  if (!report.skipped.empty()) {
    out += "Skipped " + Plural(report.skipped.size(), "entry", "entries") + ":\n";
    for (const ReportLine& line : report.skipped) out += "  " + line.entry + ": " + line.why + "\n";
  }
  if (!report.changed.empty()) {
    out += "Changed:\n";
    for (const ReportLine& line : report.changed) out += "  " + line.entry + ": " + line.why + "\n";
  }
  if (!report.remarks.empty()) {
    out += "Also:\n";
    for (const ReportLine& line : report.remarks) out += "  " + line.entry + ": " + line.why + "\n";
  }
  return out;
}

}  // namespace kelvane::interchange

/*
 * Builds the JSON documents the command line prints for entries and categories, and writes them to
 * standard output. EntryReference makes the short form that identifies an entry; ListedEntry adds
 * one field to it, and EntryDocument adds the rest of the row. Without reveal, EntryDocument holds
 * secrets back while it builds the document, so PrintJsonDocument does no masking and prints what
 * it is given. Secret texts are copied into the document on the way, which is why the working
 * copies are wiped here and PrintJsonDocument, the last step, wipes the document itself.
 */
#include "cli/json_output.h"

#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/vault_text.h"
#include "health/password_health.h"
#include "storage/attachments.h"
#include "storage/custom_fields.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/entry_tags.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/secret_note_lines.h"
#include "storage/secure_memory.h"
#include "storage/vault_schema.h"

namespace kelvane::cli {

namespace {

using Json = nlohmann::ordered_json;

// The document's key of each field of the two entry tables. A field of a table of another
// structure keeps its own name.
struct FieldKey {
  std::string_view field, key;
};
constexpr FieldKey kFieldKeys[] = {{"Description", "description"},
                                   {"Account", "account"},
                                   {"CustomerID", "customerId"},
                                   {"Password", "password"},
                                   {"URL", "url"},
                                   {"User1", "user1"},
                                   {"User2", "user2"},
                                   {"Notes", "notes"},
                                   {"LastAccessed", "lastAccessed"},
                                   {"Category", "category"},
                                   {"UUID", "uuid"},
                                   {"Tags", "tags"},
                                   {"Expires", "expires"},
                                   {"Fields", "customFields"},
                                   {"Attachments", "attachments"},
                                   {"History", "historyCount"},
                                   {"Number", "cardNumber"},
                                   {"Expiration", "expiration"},
                                   {"CustSvcPhone", "phone"},
                                   {"Pin", "pin"},
                                   {"CardHolder", "cardHolder"},
                                   {"SecurityCode", "securityCode"}};

// The mapping also keeps a row's fields apart from the members EntryReference writes: "Number"
// becomes "cardNumber", so EntryDocument does not take it for the reference's "number" and skip
// it. A new key must not equal one of those members unless the reference already gives that field.
std::string KeyOf(std::string_view field) {
  for (const FieldKey& known : kFieldKeys) {
    if (SameFieldName(known.field, field)) return std::string(known.key);
  }
  return std::string(field);
}

// The text of a field, "" when the table has no such field or the value is null.
std::string TextAt(const ClientDataSet& table, int position, const char* field) {
  const DataField* f = table.FindField(field);
  return f ? DisplayValue(DefOf(table, f->Index()), table.ValueAt(position, f->Index())) : std::string();
}

// A missing UUID field, a null and an empty text all come out as JSON null.
Json UuidAt(const ClientDataSet& table, int position) {
  const std::string uuid = TextAt(table, position, "UUID");
  return uuid.empty() ? Json(nullptr) : Json(uuid);
}

// A date as YYYY-MM-DD, null when there is none.
Json DateOf(const FieldDef& def, const FieldValue& value) {
  return value.IsNull() ? Json(nullptr) : Json(DisplayValue(def, value));
}

// Notes without the lines that hold a secret an import had no field for ("Name (secret): value"):
// such a line is left out whole, its line break with it.
std::string WithoutSecretNoteLines(std::string_view notes) {
  std::string kept;
  // Each line is taken with its line break, so it is never empty and start always advances. For
  // "a\nb" the first pass takes "a\n" and moves start to 2; the second finds no break, takes "b"
  // and ends the loop at 3.
  for (std::size_t start = 0; start < notes.size();) {
    const std::size_t end = notes.find('\n', start);
    const std::string_view line = notes.substr(start, end == std::string_view::npos ? end : end + 1 - start);
    std::string masked = MaskSecretNoteLines(line);
    // Masking serves as the test here: a line it leaves unchanged holds no secret and is kept, and
    // one it alters is dropped.
    if (masked == line) kept += line;
    WipeText(masked);
    start += line.size();
  }
  return kept;
}

// Walks arrays and objects down to their strings; get_ptr gives null for a value of another type,
// so numbers, booleans and nulls are passed over. Member names are not wiped, only values.
void WipeStrings(Json& value) noexcept {
  if (auto* text = value.get_ptr<std::string*>()) {
    WipeText(*text);
  } else if (auto* items = value.get_ptr<Json::array_t*>()) {
    for (Json& item : *items) WipeStrings(item);
  } else if (auto* members = value.get_ptr<Json::object_t*>()) {
    for (auto& member : *members) WipeStrings(member.second);
  }
}

}  // namespace

Json EntryReference(const ClientDataSet& entries, bool cards, const CategoryIndex& categories, int position) {
  const DataField* category = entries.FindField("Category");
  const int id = category ? entries.ValueAt(position, category->Index()).AsInteger() : 0;
  // Positions count from 0 and the printed number from 1, so the row at position 0 is number 1.
  return Json{{"number", position + 1},
              {"kind", cards ? "card" : "password"},
              {"uuid", UuidAt(entries, position)},
              {"description", TextAt(entries, position, "Description")},
              {"category", categories.Path(id)}};
}

Json ListedEntry(const ClientDataSet& entries, bool cards, const CategoryIndex& categories, int position) {
  Json entry = EntryReference(entries, cards, categories, position);
  const char* field = cards ? "Expiration" : "Account";
  // Going through KeyOf gives the listing the same member name as the full document, "expiration"
  // or "account".
  entry[KeyOf(field)] = TextAt(entries, position, field);
  return entry;
}

Json CategoryReference(const ClientDataSet& categoryTable, bool cards, const CategoryIndex& categories,
                       int id) {
  Json uuid = nullptr;
  const DataField* idField = categoryTable.FindField("ID");
  // An id of 0 is not searched for and leaves the UUID null. A null ID in the table also reads as
  // 0, so without this test such a row could lend its UUID.
  for (int p = 0; id != 0 && idField && p < categoryTable.RecordCount(); ++p) {
    if (categoryTable.ValueAt(p, idField->Index()).AsInteger() != id) continue;
    uuid = UuidAt(categoryTable, p);
    break;  // a repeated ID: the first one names the category, as in its path
  }
  return Json{{"kind", cards ? "card" : "password"}, {"path", categories.Path(id)}, {"uuid", uuid}};
}

// Starts from the reference and then walks the row's fields in table order, choosing the form by
// field name first and by type after. entryName is used in error messages alone; a field whose
// stored list cannot be parsed ends the whole document with a CliError.
Json EntryDocument(const ClientDataSet& t, bool cards, const CategoryIndex& categories, int position,
                   bool reveal, const std::string& entryName) {
  Json document = EntryReference(t, cards, categories, position);
  document["masked"] = !reveal;
  for (int f = 0; f < t.FieldCount(); ++f) {
    const FieldDef def = DefOf(t, f);
    const FieldValue& value = t.ValueAt(position, f);
    const std::string key = KeyOf(def.name);
    if (document.contains(key)) continue;  // the reference's: description, category, uuid
    const std::string_view text = value.IsText() ? value.AsText() : std::string_view();
    if (SameFieldName(def.name, "Fields")) {
      std::vector<CustomField> custom;
      try {
        custom = ParseCustomFields(text);
      } catch (const EConvertError& e) {
        throw CliError("The custom fields of " + entryName + " cannot be read: " + e.what());
      }
      // oneTimePassword is written even when the entry has none, as {"set": false}.
      Json fields = Json::array(), oneTimePassword = {{"set", false}};
      for (const CustomField& field : custom) {
        // The one-time password is stored among the custom fields under a reserved name. It is
        // taken out of that list and reported as a member of its own, with its URI only when
        // revealing.
        if (field.name == kOneTimePasswordField) {
          oneTimePassword = {{"set", true}};
          if (reveal) oneTimePassword["uri"] = field.value;
          continue;
        }
        fields.push_back({{"name", field.name},
                          {"value", field.isProtected && !reveal ? Json(nullptr) : Json(field.value)},
                          {"protected", field.isProtected}});
      }
      // The JSON holds its own copies by now, so the parsed ones can go.
      WipeCustomFields(custom);
      document[key] = std::move(fields);
      document["oneTimePassword"] = std::move(oneTimePassword);
    } else if (SameFieldName(def.name, "Tags")) {
      document[key] = ParseTags(text);
    } else if (SameFieldName(def.name, "Attachments")) {
      Json attachments = Json::array();
      try {
        for (const AttachmentRef& ref : ParseAttachmentRefs(text)) {
          attachments.push_back({{"name", ref.name}, {"size", ref.size}});
        }
      } catch (const EConvertError& e) {
        throw CliError("The attachments of " + entryName + ": " + e.what());
      }
      document[key] = std::move(attachments);
    } else if (SameFieldName(def.name, "History")) {
      try {
        std::vector<EntryVersion> versions = ParseEntryHistory(text);
        // Only the number of earlier versions is given, even with reveal; their contents are
        // parsed for the count and wiped.
        document[key] = versions.size();
        WipeEntryHistory(versions);
      } catch (const EConvertError& e) {
        throw CliError("The history of " + entryName + " cannot be read: " + e.what());
      }
    } else if (def.type == FieldType::ftDate) {
      document[key] = DateOf(def, value);
      if (SameFieldName(def.name, "Expires")) {
        // The IsInteger test comes first so that an entry without a date counts as not expired.
        document["expired"] = value.IsInteger() && IsExpired(value.AsInteger(), TodayDayNumber());
      }
    } else if (IsSecretField(cards ? VaultTable::CardEntries : VaultTable::PasswordEntries, def.name) &&
               !reveal) {
      // Null is written whether or not the field holds anything, so masked output does not tell a
      // set secret from an empty one.
      document[key] = nullptr;
    } else {
      std::string shown = DisplayValue(def, value);
      if (def.type == FieldType::ftMemo && !reveal) {
        std::string kept = WithoutSecretNoteLines(shown);
        // The full text is wiped before the move replaces it, since assigning over it would not
        // clear the old characters.
        WipeText(shown);
        shown = std::move(kept);
      }
      document[key] = shown;
      WipeText(shown);
    }
  }
  return document;
}

// Takes the document by non-const reference because it wipes its strings, whether printing
// succeeds or the text is refused; the caller cannot use the content afterwards.
void PrintJsonDocument(Json& document) {
  std::string text;
  try {
    // dump throws type_error on a string that is not valid UTF-8. The whole text is made before
    // any output, so a refused document prints nothing.
    text = document.dump(2);
  } catch (const Json::type_error&) {
    WipeStrings(document);
    throw CliError("A text of the vault is not valid UTF-8; it cannot be written as JSON");
  }
  WipeStrings(document);
  // Flushed before the wipe, so that the output has left the stream's buffer by the time the text
  // is cleared.
  std::cout << text << '\n' << std::flush;
  WipeText(text);
}

}  // namespace kelvane::cli

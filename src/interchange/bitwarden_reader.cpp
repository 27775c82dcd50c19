// Bitwarden's unencrypted JSON export: {"encrypted": false, "folders": [{"id", "name"}],
// "items": [{"type", "name", "notes", "folderId", "fields", "login" | "card" | "identity" ...}]}.
// Item types: 1 login, 2 secure note, 3 card, 4 identity. A folder named "A/B" is B inside A.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "interchange/import_formats.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/row_uuid.h"
#include "storage/vault_tables.h"

namespace kelvane::interchange {

namespace {

using nlohmann::json;

// A member's text: strings as they are, numbers and booleans written out, "" for null or absent.
std::string Text(const json& object, const char* key) {
  // Something other than an object also gives "", so the main loop can build the origin of a
  // malformed item before it rejects it.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  // get returns the bare text; dump would add quotes and escapes.
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  // An object or array where plain text was expected is kept as its JSON text rather than lost.
  if (it->is_number() || it->is_object() || it->is_array()) return it->dump();
  return {};
}

// An object member that is itself an object; an empty object otherwise.
const json& Member(const json& object, const char* key) {
  // Static because a reference to it is returned and must stay valid after the call.
  static const json kEmpty = json::object();
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : kEmpty;
}

void AddExtra(ImportedEntry& entry, std::string name, std::string value, bool secret = false) {
  if (!value.empty()) entry.extras.push_back({std::move(name), std::move(value), secret});
}

// Custom field types: 0 text, 1 hidden, 2 boolean ("true" or "false"), 3 linked (to a field of
// the item's own, with no value of its own).
constexpr int kTextField = 0;
constexpr int kHiddenField = 1;
constexpr int kBooleanField = 2;

// Passkeys: kept whole, their private keys included, as the JSON the export holds them in, so
// that nothing of them is lost; the vault cannot use them itself.
constexpr const char* kPasskeysField = "Passkeys";

void KeepPasskeys(const json& login, ImportedEntry& entry) {
  const auto passkeys = login.find("fido2Credentials");
  if (passkeys == login.end() || !passkeys->is_array() || passkeys->empty()) return;
  entry.extras.push_back({kPasskeysField, passkeys->dump(), true, true});
}

void ReadLogin(const json& login, ImportedEntry& entry) {
  entry.account = Text(login, "username");
  entry.password = Text(login, "password");
  if (const auto uris = login.find("uris"); uris != login.end() && uris->is_array()) {
    int n = 0;
    for (const json& uri : *uris) {
      std::string address = Text(uri, "uri");
      if (address.empty()) continue;
      if (++n == 1) {
        entry.url = std::move(address);
      } else {
        entry.extras.push_back({"URL " + std::to_string(n), std::move(address), false, true});
      }
    }
  }
  // An otpauth:// URI, or a bare base32 secret with the usual settings; anything else (a
  // steam:// seed) is kept in Notes.
  std::string totp = Text(login, "totp");
  if (totp.starts_with("otpauth://")) {
    entry.oneTimePassword = std::move(totp);
  } else if (!totp.empty()) {
    try {
      OneTimePassword settings = OneTimePasswordOfSecret(totp, OtpAlgorithm::Sha1, 6, 30);
      settings.issuer = entry.description;
      settings.account = entry.account;
      entry.oneTimePassword = OneTimePasswordUri(settings);
    } catch (const EConvertError&) {
      AddExtra(entry, "TOTP", std::move(totp), true);
    }
  }
  KeepPasskeys(login, entry);
}

// Expiry as the card table holds it: "MM/YYYY", or what of it there is.
std::string Expiration(const json& card) {
  std::string month = Text(card, "expMonth"), year = Text(card, "expYear");
  // Pads a single digit only: month 3 and year 2027 give "03/2027", while "12" stays as it is.
  if (month.size() == 1 && month[0] >= '1' && month[0] <= '9') month = "0" + month;
  if (month.empty()) return year;
  if (year.empty()) return month;
  return month + "/" + year;
}

void ReadCard(const json& card, ImportedEntry& entry) {
  entry.kind = ImportedEntry::Kind::Card;
  entry.number = Text(card, "number");
  entry.expiration = Expiration(card);
  entry.cardHolder = Text(card, "cardholderName");
  if (std::string brand = Text(card, "brand"); !brand.empty())
    entry.extras.push_back({"Brand", std::move(brand), false, true});
  entry.securityCode = Text(card, "code");
}

// An identity's values as custom fields, the numbers of its papers protected.
void ReadIdentity(const json& identity, ImportedEntry& entry) {
  static const struct {
    const char *key, *name;
    bool secret;
  } kFields[] = {{"title", "Title", false},
                 {"firstName", "First name", false},
                 {"middleName", "Middle name", false},
                 {"lastName", "Last name", false},
                 {"company", "Company", false},
                 {"email", "Email", false},
                 {"phone", "Phone", false},
                 {"address1", "Address 1", false},
                 {"address2", "Address 2", false},
                 {"address3", "Address 3", false},
                 {"city", "City", false},
                 {"state", "State", false},
                 {"postalCode", "Postal code", false},
                 {"country", "Country", false},
                 {"username", "Username", false},
                 {"ssn", "Social security number", true},
                 {"passportNumber", "Passport number", true},
                 {"licenseNumber", "License number", true}};
  for (const auto& field : kFields) {
    std::string value = Text(identity, field.key);
    if (!value.empty()) entry.extras.push_back({field.name, std::move(value), field.secret, true});
  }
}

// An export nests six levels deep (items, an item, its login, its addresses, an address). Deeper
// values are refused as they are read: the parser keeps its own stack, but writing a value back
// out (Text) recurses, and would exhaust ours on a value nested tens of thousands of levels deep.
constexpr int kMaxDepth = 64;

}  // namespace

ImportedEntries ReadBitwardenJson(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text, [](int depth, json::parse_event_t event, json&) {
      if (depth >= kMaxDepth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)) {
        throw FormatError("not valid JSON: arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      return true;
    });
  } catch (const json::exception& e) {  // a syntax fault, and a number too large for a double
    throw FormatError(std::string("not valid JSON: ") + e.what());
  }
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) {
    throw FormatError("not a Bitwarden export: there is no \"items\" array");
  }
  auto isTrue = [&](const char* key) { return doc.contains(key) && doc[key].is_boolean() && doc[key].get<bool>(); };
  if (isTrue("encrypted") || isTrue("passwordProtected")) {
    throw FormatError("an encrypted Bitwarden export: export the vault unencrypted (.json) to import it");
  }
  ImportedEntries result;
  // A folder is its category, once, however many items are in it.
  CategoryPaths paths(result.categories);
  std::map<std::string, int> folders;
  if (const auto f = doc.find("folders"); f != doc.end() && f->is_array()) {
    for (const json& folder : *f) folders[Text(folder, "id")] = paths.Find(SplitCategoryPath(Text(folder, "name")));
  }
  // An organisation's export files its items in collections, named like folders.
  std::map<std::string, std::string> collections;
  if (const auto c = doc.find("collections"); c != doc.end() && c->is_array()) {
    for (const json& collection : *c) collections[Text(collection, "id")] = Text(collection, "name");
  }
  int position = 0;
  for (const json& item : doc["items"]) {
    ++position;
    ImportedEntry entry;
    entry.description = Text(item, "name");
    entry.origin = "item " + std::to_string(position) + " \"" + entry.description + "\"";
    if (!item.is_object()) throw FormatError(entry.origin + ": an item must be an object");
    entry.notes = Text(item, "notes");
    entry.uuid = UuidFromText(Text(item, "id")).value_or("");  // an item's id is its UUID
    if (const auto folder = folders.find(Text(item, "folderId")); folder != folders.end()) entry.category = folder->second;
    const auto type = item.find("type");
    const int kind = type != item.end() && type->is_number_integer() ? type->get<int>() : 0;
    switch (kind) {
      case 1: ReadLogin(Member(item, "login"), entry); break;
      case 2: break;
      case 3: ReadCard(Member(item, "card"), entry); break;
      case 4: ReadIdentity(Member(item, "identity"), entry); break;
      default:
        entry.skipped = "an item of a type this program does not know (" + Text(item, "type") + ")";
        result.entries.push_back(std::move(entry));
        continue;
    }
    if (const auto fields = item.find("fields"); fields != item.end() && fields->is_array()) {
      for (const json& field : *fields) {
        const auto type = field.is_object() ? field.find("type") : field.end();
        const int fieldType = type != field.end() && type->is_number_integer() ? type->get<int>() : -1;
        if (fieldType == kTextField || fieldType == kHiddenField || fieldType == kBooleanField) {
          entry.extras.push_back(
              {Text(field, "name"), Text(field, "value"), fieldType == kHiddenField, true});
        } else {
          AddExtra(entry, Text(field, "name"), Text(field, "value"));
        }
      }
    }
    if (const auto ids = item.find("collectionIds"); ids != item.end() && ids->is_array()) {
      for (const json& id : *ids) {
        const auto collection = collections.find(id.is_string() ? id.get<std::string>() : id.dump());
        AddExtra(entry, "Collection", collection != collections.end() ? collection->second : id.dump());
      }
    }
    if (const auto history = item.find("passwordHistory"); history != item.end() && history->is_array() && !history->empty()) {
      entry.dropped.push_back("its " + std::to_string(history->size()) + " earlier password(s) are not imported");
    }
    if (const auto reprompt = item.find("reprompt"); reprompt != item.end() && reprompt->is_number_integer() && reprompt->get<int>() != 0) {
      entry.dropped.emplace_back("Bitwarden asks for the master password again before showing it; the vault has no such setting");
    }
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace kelvane::interchange

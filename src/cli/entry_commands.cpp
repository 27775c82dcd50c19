// ls, show, search, add, edit, rm and clip: the commands on password and card entries.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/category_paths.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/terminal_input.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "health/password_health.h"
#include "storage/custom_fields.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/entry_tags.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/secret_note_lines.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/text_compare.h"
#include "storage/vault_schema.h"

namespace kelvane::cli {

namespace {

constexpr int kMaxHistoryDepth = 1000;

struct FieldOption {
  const char* option;
  const char* field;
  bool askedOnAdd = true;  // secrets: add reads it unless asked not to; otherwise only with its flag
};

// The options of a table's fields (secrets: their edit flags), from the field descriptors. A
// secret only format 2 keeps (a card's security code) is read on add only with its flag, so that
// scripts feeding the older secrets keep working.
std::vector<FieldOption> OptionsOf(VaultTable table, bool secrets) {
  std::vector<FieldOption> options;
  for (const FieldDescriptor& field : FieldsOf(table)) {
    if (field.cliOption && field.secret == secrets)
      options.push_back({field.cliOption, field.name, !field.format2Only});
  }
  return options;
}

const std::vector<FieldOption> kPasswordOptions = OptionsOf(VaultTable::PasswordEntries, false);
const std::vector<FieldOption> kCardOptions = OptionsOf(VaultTable::CardEntries, false);
const std::vector<FieldOption> kPasswordSecrets = OptionsOf(VaultTable::PasswordEntries, true);
const std::vector<FieldOption> kCardSecrets = OptionsOf(VaultTable::CardEntries, true);

struct Kind {
  VaultDocument& vault;
  bool cards;
  VaultTable table;
  LocalDataSet& entries;
  LocalDataSet& categories;
  const std::vector<FieldOption>& options;
  const std::vector<FieldOption>& secrets;
  const char* noun;
  const char* plural;
};

Kind KindOf(VaultDocument& vault, bool cards) {
  if (cards) {
    return {vault,
            true,
            VaultTable::CardEntries,
            vault.cardEntries,
            vault.cardCategories,
            kCardOptions,
            kCardSecrets,
            "card entry",
            "card entries"};
  }
  return {vault,
          false,
          VaultTable::PasswordEntries,
          vault.passwordEntries,
          vault.passwordCategories,
          kPasswordOptions,
          kPasswordSecrets,
          "password entry",
          "password entries"};
}

// A field the table does not have reads as empty text, so listings still work on a vault whose
// tables lack a column.
std::string CellText(const ClientDataSet& table, int position, const char* field) {
  const DataField* f = table.FindField(field);
  return f ? DisplayValue(DefOf(table, f->Index()), table.ValueAt(position, f->Index())) : std::string();
}

// The 0-based position of the entry that ENTRY names: "#N" the Nth as ls numbers them; otherwise
// the one whose description it is (letter case ignored), and only when none is, a bare number N
// the Nth. So an entry whose description is all digits can always be named.
int FindEntry(const Kind& kind, const std::string& entry) {
  const ClientDataSet& table = kind.entries;
  const auto byNumber = [&](const std::string& digits) {
    const bool isNumber = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    const long n = isNumber && digits.size() <= 9 ? std::stol(digits) : 0;
    if (n < 1 || n > table.RecordCount()) throw CliError("There is no " + std::string(kind.noun) + " " + entry);
    return static_cast<int>(n - 1);
  };
  if (!entry.empty() && entry[0] == '#') return byNumber(entry.substr(1));
  const std::string wanted = CheckedUtf8(entry, "ENTRY");
  const DataField* description = table.FindField("Description");
  std::vector<int> found;
  for (int p = 0; description && p < table.RecordCount(); ++p) {
    if (SameTextIgnoringCase(table.ValueAt(p, description->Index()).AsText(), wanted)) found.push_back(p);
  }
  if (found.empty()) {
    if (!entry.empty() && entry.find_first_not_of("0123456789") == std::string::npos) return byNumber(entry);
    throw CliError("There is no " + std::string(kind.noun) + " \"" + entry + "\"");
  }
  if (found.size() > 1) {
    std::string numbers;
    for (std::size_t i = 0; i < found.size(); ++i) {
      numbers += (i == 0 ? " #" : i + 1 == found.size() ? " or #" : ", #") + std::to_string(found[i] + 1);
    }
    throw CliError("Several " + std::string(kind.plural) + " are named \"" + entry + "\"; name one as" + numbers);
  }
  return found[0];
}

int CategoryIdAt(const ClientDataSet& table, int position) {
  const DataField* category = table.FindField("Category");
  return category ? table.ValueAt(position, category->Index()).AsInteger() : 0;
}

// Prints one tab-separated line. The number is the position in the whole table plus one, also in
// search results and category listings, so it can be passed back as #N to a command for the same
// kind.
void PrintEntryLine(const Kind& kind, const CategoryIndex& categories, int position) {
  const ClientDataSet& t = kind.entries;
  const DataField* category = t.FindField("Category");
  const int id = category ? t.ValueAt(position, category->Index()).AsInteger() : 0;
  std::cout << position + 1 << '\t' << CellText(t, position, "Description") << '\t' << categories.Path(id) << '\t'
            << CellText(t, position, kind.cards ? "Expiration" : "Account") << '\n';
}

void PrintCategories(const char* title, const CategoryIndex& categories) {
  std::cout << title << ":\n";
  for (int id : categories.TreeOrder()) std::cout << "  " << categories.Path(id) << '\n';
}

// The kinds a listing covers: both unless --passwords or --cards narrows it.
std::vector<bool> ListedKinds(const CommandLine& line) {
  // Giving both flags is the same as giving neither: passwords first, then cards.
  if (line.Has("--passwords") && !line.Has("--cards")) return {false};
  if (line.Has("--cards") && !line.Has("--passwords")) return {true};
  return {false, true};
}

// Finds text (letter case ignored) in any field of an entry, and in its custom fields' names and
// unprotected values; never in a protected value.
class EntrySearch {
 public:
  EntrySearch(const ClientDataSet& table, std::string_view text) : table_(table), text_(text) {
    for (int f = 0; f < table.FieldCount(); ++f) {
      FieldDef def = DefOf(table, f);
      if (SameFieldName(def.name, "Fields")) {
        customFields_ = f;
      } else if (!SameFieldName(def.name, "UUID") && !SameFieldName(def.name, "History")) {
        // Not the UUID, an identity rather than a text of the user's, nor History: earlier
        // versions are not the entry.
        fields_.emplace_back(f, std::move(def));
      }
    }
  }

  bool FoundAt(int position) {
    for (const auto& [f, def] : fields_) {
      const FieldValue& value = table_.ValueAt(position, f);
      // Texts are searched where they lie; numbers and dates as they are shown.
      if (value.IsText() ? text_.FoundIn(value.AsText()) : text_.FoundIn(DataField::ToText(def, value)))
        return true;
    }
    if (customFields_ < 0) return false;
    const FieldValue& value = table_.ValueAt(position, customFields_);
    if (!value.IsText()) return false;
    std::vector<CustomField> custom;
    try {
      custom = ParseCustomFields(value.AsText());
    } catch (const EConvertError& e) {
      throw CliError(std::string("The custom fields of entry #") + std::to_string(position + 1) +
                     " cannot be read: " + e.what());
    }
    bool found = false;
    for (const CustomField& field : custom) {
      found = found || text_.FoundIn(field.name) || (!field.isProtected && text_.FoundIn(field.value));
    }
    WipeCustomFields(custom);
    return found;
  }

 private:
  const ClientDataSet& table_;
  FoldedSearch text_;
  std::vector<std::pair<int, FieldDef>> fields_;  // those searched as they are
  int customFields_ = -1;
};

// Sets a field from UTF-8 text given on the command line; an empty text clears it. A text the
// vault cannot hold is refused, never cut; the message leaves the value out (it may be a secret).
void SetFieldText(const Kind& kind, const char* name, std::string_view utf8) {
  DataField* field = kind.entries.FindField(name);
  if (!field) throw CliError("This vault's table has no field " + std::string(name));
  // No copy: the text may be a secret.
  const std::string_view text = utf8;
  if (!IsUtf8(text)) throw CliError(std::string(name) + ": the text is not valid UTF-8");
  if (field->DataType() == FieldType::ftDate && !text.empty()) {
    try {
      ParseDayNumber(text);
    } catch (const EConvertError&) {
      throw CliError(std::string(name) + ": \"" + std::string(utf8) + "\" is not a date of the form YYYY-MM-DD or +YYYYYY-MM-DD");
    }
  }
  if (const std::optional<std::string> refused =
          kind.vault.TextRefusal(DefOf(kind.entries, field->Index()), text)) {
    throw CliError(*refused);
  }
  field->SetAsString(text);
}

// Asks on the terminal, or takes the next line when stdin is not one. Each call uses up one line,
// so scripts must supply secrets in the order the commands ask for them.
WipedBytes ReadSecret(const std::string& label) {
  std::optional<WipedBytes> value;
  if (StdinIsTerminal()) {
    value = AskHidden(label + ": ");
    if (!value) throw CliError("Cancelled");
  } else {
    value = ReadStdinLine();
    if (!value) throw CliError("Missing " + label + " on stdin");
  }
  return std::move(*value);
}

// Turns a category path into the id that entries store in their Category field. Find reports an
// unknown path with a negative number; a category is never created here.
int CategoryIdOf(const Kind& kind, const std::string& path) {
  const int id = CategoryIndex(kind.categories).Find(path);
  if (id < 0) throw CliError("There is no category \"" + path + "\"; make it with mkdir");
  return id;
}

// These two take values like field options do but set no field, so the loops over line.values must
// let them pass.
bool IsGeneratorOption(const std::string& option) { return option == "--length" || option == "--template"; }

// The options that shape a one-time password given as a bare base32 secret.
bool IsOtpOption(const std::string& option) {
  return option == "--otp-digits" || option == "--otp-period" || option == "--otp-algorithm";
}

// The text of the entry's custom fields, being edited or added; "" when the table has none.
std::string FieldsText(const Kind& kind) {
  const DataField* fields = kind.entries.FindField("Fields");
  return fields ? std::string(fields->AsString()) : std::string();
}

// Reads the one-time password from stdin or a hidden prompt, as secrets are read: an
// otpauth://totp/ URI, kept as given once it checks, or a base32 secret, made into a URI with the
// --otp-* options, the entry's description as its issuer and its account as its account. An empty
// line removes it.
void SetOneTimePassword(const CommandLine& line, const Kind& kind) {
  WipedBytes typed = ReadSecret("One-time password (otpauth:// URI or base32 secret)");
  std::string_view text = TextOf(typed);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string uri;
  if (text.size() >= 10 && SameFieldName(text.substr(0, 10), "otpauth://")) {
    for (const std::string option : {"--otp-digits", "--otp-period", "--otp-algorithm"}) {
      if (line.Value(option))
        throw UsageError(option + " goes with a base32 secret; the otpauth:// URI gives its own");
    }
    ParseOneTimePasswordUri(text);
    uri = std::string(text);
  } else if (!text.empty()) {
    const auto number = [&](const char* option, int fallback, int lowest, int highest) {
      const std::optional<std::string> value = line.Value(option);
      if (!value) return fallback;
      const bool digits = !value->empty() && value->size() <= 5 &&
                          value->find_first_not_of("0123456789") == std::string::npos;
      const int n = digits ? std::stoi(*value) : 0;
      if (n < lowest || n > highest) {
        throw UsageError(std::string(option) + " takes a whole number from " + std::to_string(lowest) +
                         " to " + std::to_string(highest) + ", not \"" + *value + "\"");
      }
      return n;
    };
    const int digits = number("--otp-digits", 6, kMinOtpDigits, kMaxOtpDigits);
    const int period = number("--otp-period", 30, 1, kMaxOtpPeriod);
    OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
    if (const std::optional<std::string> name = line.Value("--otp-algorithm")) {
      const std::optional<OtpAlgorithm> named = OtpAlgorithmNamed(*name);
      if (!named) throw UsageError("--otp-algorithm takes SHA1, SHA256 or SHA512, not \"" + *name + "\"");
      algorithm = *named;
    }
    OneTimePassword settings = OneTimePasswordOfSecret(text, algorithm, digits, period);
    const DataField* description = kind.entries.FindField("Description");
    const DataField* account = kind.entries.FindField("Account");
    if (description) settings.issuer = std::string(description->AsString());
    if (account) settings.account = std::string(account->AsString());
    uri = OneTimePasswordUri(settings);
    WipeText(settings.secret);
  }
  std::string fields = WithOneTimePasswordUri(FieldsText(kind), uri);
  SetFieldText(kind, "Fields", fields);
  WipeText(fields);
  WipeText(uri);
}

// Sets a new password as the generator's options ask; returns it when --reveal asks to see it.
std::optional<WipedBytes> SetGeneratedPassword(const CommandLine& line, const Kind& kind) {
  std::string made = GenerateOne(GeneratorRequestOf(line));
  WipedBytes password(made.begin(), made.end());
  WipeMemory(made.data(), made.size());
  SetFieldText(kind, "Password", TextOf(password));
  if (!line.Has("--reveal")) return std::nullopt;
  return password;
}

// Removes the --untag tags from the entry, then adds the --tag ones, in the order given. Naming a
// tag the entry lacks, or one it has, is refused: the command would not do what it says.
void ApplyTags(const CommandLine& line, const Kind& kind) {
  const std::vector<std::string> added = line.Values("--tag"), removed = line.Values("--untag");
  if (added.empty() && removed.empty()) return;
  const DataField* field = kind.entries.FindField("Tags");
  if (!field) throw CliError("This vault's table has no field Tags");
  std::vector<std::string> tags = ParseTags(field->AsString());
  for (const std::string& tag : removed) {
    const auto it = std::find_if(tags.begin(), tags.end(),
                                 [&](const std::string& t) { return SameTextIgnoringCase(t, tag); });
    if (it == tags.end()) throw CliError("The " + std::string(kind.noun) + " has no tag \"" + tag + "\"");
    tags.erase(it);
  }
  const std::vector<std::string> had = tags;
  for (const std::string& tag : added) {
    if (HasTag(had, tag)) {
      throw CliError("The " + std::string(kind.noun) + " already has the tag \"" + tag + "\"");
    }
    if (HasTag(tags, tag)) throw CliError("The tag \"" + tag + "\" is given twice");
    tags.push_back(tag);
  }
  SetFieldText(kind, "Tags", FormatTags(tags));
}

// Applies the field options of the command line to the entry being edited or added.
void ApplyOptions(const CommandLine& line, const Kind& kind) {
  for (const auto& [option, value] : line.values) {
    if (option == "--category" || option == "--keep-versions" || IsGeneratorOption(option) ||
        IsOtpOption(option))
      continue;
    const FieldOption* match = nullptr;
    for (const FieldOption& o : kind.options) {
      if (option == o.option) match = &o;
    }
    if (!match) throw UsageError(option + " is not a field of a " + kind.noun);
    SetFieldText(kind, match->field, option == "--expires" && value == "never" ? std::string_view() : value);
  }
  ApplyTags(line, kind);
  if (const auto path = line.Value("--category")) {
    DataField* category = kind.entries.FindField("Category");
    if (!category) throw CliError("This vault's table has no field Category");
    category->SetAsInteger(CategoryIdOf(kind, *path));
  }
}

void CheckFieldOptions(const CommandLine& line, const Kind& kind) {
  for (const auto& [option, value] : line.values) {
    bool known = option == "--category" || option == "--keep-versions" || IsGeneratorOption(option) ||
                 IsOtpOption(option);
    for (const FieldOption& o : kind.options) known = known || option == o.option;
    if (!known) throw UsageError(option + " is not a field of a " + kind.noun);
  }
  const bool generate = line.Has("--generate");
  for (const std::string option : {"--length", "--template", "--upper", "--lower", "--numbers", "--reveal"}) {
    if (!generate && (line.Has(option) || line.Value(option))) throw UsageError(option + " goes with --generate");
  }
  for (const std::string option : {"--otp-digits", "--otp-period", "--otp-algorithm"}) {
    if (!line.Has("--otp") && line.Value(option)) throw UsageError(option + " goes with --otp");
  }
  if (generate && kind.cards) throw UsageError("--generate makes a password; a card entry has none");
  if (generate && line.Has("--password")) throw UsageError("--generate and --password exclude each other");
  for (const std::vector<std::string>& tags : {line.Values("--tag"), line.Values("--untag")}) {
    for (const std::string& tag : tags) {
      try {
        CheckTag(tag);
      } catch (const EConvertError& e) {
        throw CliError(e.what());
      }
    }
  }
  for (const std::vector<FieldOption>* secrets : {&kPasswordSecrets, &kCardSecrets}) {
    for (const FieldOption& secret : *secrets) {
      if (!line.Has(secret.option)) continue;
      bool known = false;
      for (const FieldOption& o : kind.secrets) known = known || secret.option == std::string_view(o.option);
      if (!known) throw UsageError(std::string(secret.option) + " is not a field of a " + kind.noun);
    }
  }
}

// The custom fields of the entry at position (none for -1, a new entry); wiped when this goes.
class EntryCustomFields {
 public:
  EntryCustomFields(const ClientDataSet& table, int position) {
    const DataField* field = table.FindField("Fields");
    if (!field || position < 0) return;
    const FieldValue& value = table.ValueAt(position, field->Index());
    try {
      fields = ParseCustomFields(value.IsText() ? value.AsText() : std::string_view());
    } catch (const EConvertError& e) {
      throw CliError(std::string("The entry's custom fields cannot be read: ") + e.what());
    }
  }
  ~EntryCustomFields() { WipeCustomFields(fields); }
  EntryCustomFields(const EntryCustomFields&) = delete;
  EntryCustomFields& operator=(const EntryCustomFields&) = delete;

  CustomField* Find(std::string_view name) {
    for (CustomField& field : fields) {
      if (field.name == name) return &field;
    }
    return nullptr;
  }

  std::vector<CustomField> fields;
};

// The value of the entry's custom field of that name (exactly so); throws CliError when it has
// none, naming it as a field: to the user a custom field is one.
std::string CustomFieldValue(const Kind& kind, int position, const std::string& name) {
  EntryCustomFields custom(kind.entries, position);
  if (const CustomField* field = custom.Find(name)) return field->value;
  throw CliError("A " + std::string(kind.noun) + " has no field \"" + name + "\"");
}

// "NAME=VALUE" of --field, split at its first '=': a name cannot hold '=', a value can.
std::pair<std::string, std::string> SplitFieldOption(const std::string& option) {
  const std::size_t equals = option.find('=');
  if (equals == std::string::npos) throw UsageError("--field takes NAME=VALUE, not \"" + option + "\"");
  return {option.substr(0, equals), option.substr(equals + 1)};
}

// A custom field's name: UTF-8 text on one line, and no name of the entry's own fields, so that
// show -a and clip find each by its name.
std::string CheckedCustomFieldName(const Kind& kind, const std::string& name) {
  std::string text = CheckedUtf8(name, "The custom field name \"" + name + "\"");
  if (text.empty()) throw UsageError("A custom field needs a name");
  if (text.find_first_of("\r\n") != std::string::npos)
    throw CliError("The custom field name \"" + text + "\" has a line break");
  if (text.size() > kMaxLineTextBytes) {
    throw CliError("A custom field name holds at most " + std::to_string(kMaxLineTextBytes) + " bytes, not " +
                   std::to_string(text.size()));
  }
  if (kind.entries.FindField(text)) {
    throw CliError("\"" + text + "\" is a field of every " + std::string(kind.noun) +
                   "; a custom field needs another name");
  }
  return text;
}

// Whether option is one of the custom-field options (the others repeated are tags).
bool IsCustomFieldOption(const std::string& option) {
  return option == "--field" || option == "--protected-field" || option == "--remove-field";
}

void CheckCustomFieldOptions(const CommandLine& line, const Kind& kind) {
  std::vector<std::string> set;  // the names --field and --protected-field set, each once
  for (const auto& [option, value] : line.repeated) {
    if (!IsCustomFieldOption(option)) continue;
    const std::string name =
        CheckedCustomFieldName(kind, option == "--field" ? SplitFieldOption(value).first : value);
    if (option == "--remove-field") continue;
    for (const std::string& earlier : set) {
      if (earlier == name) throw UsageError("The custom field \"" + name + "\" is given twice");
    }
    set.push_back(name);
  }
}

// A custom field's value: UTF-8 of at most kMaxLineTextBytes bytes. The message leaves the value
// out (it may be a secret).
void CheckCustomFieldValue(const std::string& name, std::string_view value) {
  if (!IsUtf8(value)) throw CliError("The custom field \"" + name + "\": the text is not valid UTF-8");
  if (value.size() > kMaxLineTextBytes) {
    throw CliError("The custom field \"" + name + "\" holds at most " + std::to_string(kMaxLineTextBytes) +
                   " bytes, not " + std::to_string(value.size()));
  }
}

// Stores fields in the entry being edited or added. Past the memo limit the message names the
// first field that does not fit.
void StoreCustomFields(const Kind& kind, const std::vector<CustomField>& fields) {
  DataField* column = kind.entries.FindField("Fields");
  if (!column) throw CliError("This vault's table has no field Fields");
  std::string text = FormatCustomFields(fields);
  const FieldDef def = DefOf(kind.entries, column->Index());
  if (text.size() > TextLimit(def) && !kind.vault.KeepsOlderFormat()) {
    WipeText(text);
    std::vector<CustomField> first;
    for (const CustomField& field : fields) {
      first.push_back(field);
      std::string prefix = FormatCustomFields(first);
      const bool past = prefix.size() > TextLimit(def);
      WipeText(prefix);
      if (past) {
        WipeCustomFields(first);
        throw CliError("The custom field \"" + field.name +
                       "\" does not fit: an entry's custom fields hold at most " +
                       std::to_string(TextLimit(def)) + " bytes together");
      }
    }
  }
  if (const std::optional<std::string> refused = kind.vault.TextRefusal(def, text)) {
    WipeText(text);
    throw CliError(*refused);
  }
  column->SetAsString(text);
  WipeText(text);
}

// Applies --remove-field, --field and --protected-field to the entry being edited at position
// (-1 for one being added):
// removals first, then the fields set in the order given, a new one after the others. Protected
// values are read after the entry's own secrets, in the order given.
void ApplyCustomFieldOptions(const CommandLine& line, const Kind& kind, int position) {
  if (std::none_of(line.repeated.begin(), line.repeated.end(),
                   [](const auto& given) { return IsCustomFieldOption(given.first); })) {
    return;
  }
  EntryCustomFields custom(kind.entries, position);
  std::vector<CustomField>& fields = custom.fields;
  for (const auto& [option, name] : line.repeated) {
    if (option != "--remove-field") continue;
    const CustomField* field = custom.Find(name);
    if (!field) throw CliError("The " + std::string(kind.noun) + " has no custom field \"" + name + "\"");
    fields.erase(fields.begin() + (field - fields.data()));
  }
  for (const auto& [option, argument] : line.repeated) {
    if (option == "--remove-field" || !IsCustomFieldOption(option)) continue;
    const bool isProtected = option == "--protected-field";
    std::string name = isProtected ? argument : SplitFieldOption(argument).first;
    CustomField* field = custom.Find(name);
    if (!isProtected && field && field->isProtected) {
      throw CliError("The custom field \"" + name +
                     "\" is protected: its value is a secret and comes with --protected-field, "
                     "never on the command line");
    }
    if (!field) field = &fields.emplace_back(CustomField{name, {}, false});
    field->isProtected = isProtected;
    WipeText(field->value);
    if (isProtected) {
      const WipedBytes secret = ReadSecret(name);
      field->value.assign(TextOf(secret));
    } else {
      field->value = SplitFieldOption(argument).second;
    }
    CheckCustomFieldValue(name, field->value);
  }
  StoreCustomFields(kind, fields);
}

// A custom field's value as show prints it.
std::string ShownCustomValue(const CustomField& field, bool reveal) {
  if (field.isProtected && !reveal && !field.value.empty()) return "********";
  if (field.value.find_first_of("\r\n") == std::string::npos) return field.value;
  std::string indented = "\n  ";
  for (char c : field.value) {
    if (c == '\r') continue;
    indented += c;
    if (c == '\n') indented += "  ";
  }
  return indented;
}

// What show says of an entry's earlier versions: how many, and where to see them.
std::string HistorySummary(std::string_view history) {
  try {
    std::vector<EntryVersion> versions = ParseEntryHistory(history);
    const std::size_t count = versions.size();
    WipeEntryHistory(versions);
    return Counted(count, "earlier version", "earlier versions") + " (see history)";
  } catch (const EConvertError& e) {
    return std::string("cannot be read: ") + e.what();
  }
}

// Prints the fields of entryName, of table t (of the vault's table), one per line by their labels,
// as show does: values holds one value for each field; its custom fields follow the others, the one-time
// password on a line of its own; secrets (protected custom fields and the one-time password too) are masked
// unless reveal.
void PrintFields(VaultTable table, const ClientDataSet& t, const CategoryIndex& categories, const Row& values,
                 bool reveal, const std::string& entryName) {
  std::vector<CustomField> custom;
  struct Wiper {
    std::vector<CustomField>& fields;
    ~Wiper() { WipeCustomFields(fields); }
  } wiper{custom};
  for (int f = 0; f < t.FieldCount(); ++f) {
    const FieldDef def = DefOf(t, f);
    const FieldValue& value = values[static_cast<std::size_t>(f)];
    if (SameFieldName(def.name, "Fields")) {  // shown field by field below
      try {
        custom = ParseCustomFields(value.IsText() ? value.AsText() : std::string_view());
      } catch (const EConvertError& e) {
        throw CliError("The custom fields of " + entryName + " cannot be read: " + e.what());
      }
      continue;
    }
    if (SameFieldName(def.name, "History")) {
      if (!value.IsNull())
        std::cout << FieldLabel(table, def.name) << ": " << HistorySummary(value.AsText()) << '\n';
      continue;
    }
    std::string text = DisplayValue(def, value);
    if (SameFieldName(def.name, "Category")) {
      text = value.IsNull() ? "" : categories.Path(value.AsInteger());
    } else if (SameFieldName(def.name, "Tags")) {
      text.clear();
      for (const std::string& tag : ParseTags(value.AsText())) text += (text.empty() ? "" : ", ") + tag;
    } else if (SameFieldName(def.name, "Expires") && value.IsInteger() &&
               IsExpired(value.AsInteger(), TodayDayNumber())) {
      text += " (expired)";
    } else if (SameFieldName(def.name, "Attachments")) {
      try {
        text = AttachmentListText(value.AsText());
      } catch (const EConvertError& e) {
        throw CliError("The attachments of " + entryName + ": " + e.what());
      }
    } else if (IsSecretField(table, def.name) && !reveal && !text.empty()) {
      text = "********";
    } else if (def.type == FieldType::ftMemo && !reveal) {
      text = MaskSecretNoteLines(text);  // the secrets an import had no field for
    }
    if (def.type == FieldType::ftMemo && text.find('\n') != std::string::npos) {
      std::string indented;
      for (char c : text) {
        if (c == '\r') continue;
        indented += c;
        if (c == '\n') indented += "  ";
      }
      text = "\n  " + indented;
    }
    std::cout << FieldLabel(table, def.name) << ": " << text << '\n';
    WipeText(text);
  }
  std::optional<std::string> oneTimePassword;
  for (const CustomField& field : custom) {
    if (field.name == kOneTimePasswordField) {  // a line of its own, below
      oneTimePassword = field.value;
      continue;
    }
    std::string text = ShownCustomValue(field, reveal);
    std::cout << field.name << ": " << text << '\n';
    WipeText(text);
  }
  if (oneTimePassword) {
    std::cout << "One-time password: " << (reveal ? *oneTimePassword : std::string("set")) << '\n';
    WipeText(*oneTimePassword);
  }
}

// --keep-versions N: how many earlier versions the change keeps.
void SetHistoryDepth(const CommandLine& line, VaultDocument& vault) {
  const std::optional<std::string> value = line.Value("--keep-versions");
  if (!value) return;
  const bool digits =
      !value->empty() && value->size() <= 4 && value->find_first_not_of("0123456789") == std::string::npos;
  const int depth = digits ? std::stoi(*value) : -1;
  if (depth < 0 || depth > kMaxHistoryDepth) {
    throw UsageError("--keep-versions takes a number of versions from 0 to " +
                     std::to_string(kMaxHistoryDepth) + ", not \"" + *value + "\"");
  }
  vault.SetHistoryDepth(depth);
}

// ls --json: {"categories": [...], "entries": [...]}, with CATEGORY-PATH also "category", the one
// listed.
int ListJson(const CommandLine& line, VaultDocument& vault) {
  nlohmann::ordered_json document;
  nlohmann::ordered_json categoryList = nlohmann::ordered_json::array(),
                         entryList = nlohmann::ordered_json::array();
  if (line.positional.size() == 2) {
    const Kind kind = KindOf(vault, line.Has("--cards"));
    const int id = CategoryIdOf(kind, line.positional[1]);
    const CategoryIndex categories(kind.categories);
    document["category"] = CategoryReference(kind.categories, kind.cards, categories, id);
    for (int child : categories.Children(id)) {
      categoryList.push_back(CategoryReference(kind.categories, kind.cards, categories, child));
    }
    for (int p = 0; p < kind.entries.RecordCount(); ++p) {
      if (CategoryIdAt(kind.entries, p) == id)
        entryList.push_back(ListedEntry(kind.entries, kind.cards, categories, p));
    }
  } else {
    for (const bool cards : ListedKinds(line)) {
      const Kind kind = KindOf(vault, cards);
      const CategoryIndex categories(kind.categories);
      for (int id : categories.TreeOrder())
        categoryList.push_back(CategoryReference(kind.categories, cards, categories, id));
      for (int p = 0; p < kind.entries.RecordCount(); ++p)
        entryList.push_back(ListedEntry(kind.entries, cards, categories, p));
    }
  }
  document["categories"] = std::move(categoryList);
  document["entries"] = std::move(entryList);
  PrintJsonDocument(document);
  return kExitSuccess;
}

}  // namespace

int List(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  if (line.Has("--json")) return ListJson(line, session.Vault());
  if (line.positional.size() == 2) {
    // One category, as ls lists a folder: its sub-categories and the entries right in it.
    const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
    const int id = CategoryIdOf(kind, line.positional[1]);
    const CategoryIndex categories(kind.categories);
    std::cout << (kind.cards ? "Card categories:\n" : "Password categories:\n");
    for (int child : categories.Children(id)) std::cout << "  " << categories.Path(child) << '\n';
    std::cout << (kind.cards ? "Card entries:\n" : "Password entries:\n");
    const DataField* category = kind.entries.FindField("Category");
    for (int p = 0; category && p < kind.entries.RecordCount(); ++p) {
      if (kind.entries.ValueAt(p, category->Index()).AsInteger() == id) PrintEntryLine(kind, categories, p);
    }
    return kExitSuccess;
  }
  for (const bool cards : ListedKinds(line)) {
    const Kind kind = KindOf(session.Vault(), cards);
    const CategoryIndex categories(kind.categories);
    PrintCategories(cards ? "Card categories" : "Password categories", categories);
    std::cout << (cards ? "Card entries:\n" : "Password entries:\n");
    for (int p = 0; p < kind.entries.RecordCount(); ++p) PrintEntryLine(kind, categories, p);
  }
  return kExitSuccess;
}

int Search(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const std::string text = CheckedUtf8(line.positional[1], "TEXT");
  const bool json = line.Has("--json");
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  int found = 0;
  for (const bool cards : ListedKinds(line)) {
    const Kind kind = KindOf(session.Vault(), cards);
    const CategoryIndex categories(kind.categories);
    bool headed = false;  // a kind without hits gets no header
    EntrySearch search(kind.entries, text);
    for (int p = 0; p < kind.entries.RecordCount(); ++p) {
      if (!search.FoundAt(p)) continue;
      ++found;
      if (json) {
        entries.push_back(ListedEntry(kind.entries, cards, categories, p));
        continue;
      }
      if (!headed) std::cout << (cards ? "Card entries:\n" : "Password entries:\n");
      headed = true;
      PrintEntryLine(kind, categories, p);
    }
  }
  if (json) {
    nlohmann::ordered_json document = {{"text", text}, {"entries", std::move(entries)}};
    PrintJsonDocument(document);
  }
  return found > 0 ? kExitSuccess : kExitFailure;
}

int Show(const CommandLine& line) {
  if (line.Has("--json") && line.Value("-a")) throw UsageError("--json and -a exclude each other");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  const int position = FindEntry(kind, line.positional[1]);
  const CategoryIndex categories(kind.categories);
  const ClientDataSet& t = kind.entries;
  if (const std::optional<std::string> name = line.Value("-a")) {
    // One value alone, for scripts: naming a secret field is asking for it.
    const DataField* field = t.FindField(CheckedUtf8(*name, "FIELD"));
    std::string text;
    if (field) {
      const FieldValue& value = t.ValueAt(position, field->Index());
      text = SameFieldName(field->FieldName(), "Category")
                 ? (value.IsNull() ? "" : categories.Path(value.AsInteger()))
                 : DisplayValue(DefOf(t, field->Index()), value);
    } else {
      text = CustomFieldValue(kind, position, *name);
    }
    std::string lines;
    for (char c : text) {
      if (c != '\r') lines += c;
    }
    std::cout << lines << '\n';
    WipeMemory(text.data(), text.size());
    WipeMemory(lines.data(), lines.size());
    return kExitSuccess;
  }
  const std::string entryName = std::string(kind.noun) + " \"" + line.positional[1] + "\"";
  if (line.Has("--json")) {
    nlohmann::ordered_json document =
        EntryDocument(t, kind.cards, categories, position, line.Has("--reveal"), entryName);
    PrintJsonDocument(document);
    return kExitSuccess;
  }
  Row values;
  for (int f = 0; f < t.FieldCount(); ++f) values.push_back(t.ValueAt(position, f));
  PrintFields(kind.table, t, categories, values, line.Has("--reveal"), entryName);
  return kExitSuccess;
}

int Totp(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  const int position = FindEntry(kind, line.positional[1]);
  const DataField* fields = kind.entries.FindField("Fields");
  std::optional<std::string> uri =
      fields ? OneTimePasswordUriIn(kind.entries.ValueAt(position, fields->Index()).AsText()) : std::nullopt;
  if (!uri) {
    throw CliError("The " + std::string(kind.noun) + " " + line.positional[1] +
                   " has no one-time password; set one with edit --otp");
  }
  OneTimePassword settings = ParseOneTimePasswordUri(*uri);
  WipeText(*uri);
  const OneTimeCode code = OneTimeCodeAt(settings, std::time(nullptr));
  WipeText(settings.secret);
  std::cout << code.code;
  if (line.Has("--seconds")) std::cout << ' ' << code.secondsLeft;
  std::cout << '\n';
  return kExitSuccess;
}

int Add(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  CheckFieldOptions(line, kind);
  CheckCustomFieldOptions(line, kind);
  session.Open(line.positional[0]);
  kind.entries.Append();
  ApplyOptions(line, kind);
  for (const FieldOption& secret : kind.secrets) {
    if (line.Has("--generate") || !(secret.askedOnAdd || line.Has(secret.option))) continue;
    SetFieldText(kind, secret.field, TextOf(ReadSecret(secret.field)));
  }
  ApplyCustomFieldOptions(line, kind, -1);
  if (line.Has("--otp")) SetOneTimePassword(line, kind);
  // Shown, when asked, only once it is saved.
  const std::optional<WipedBytes> shown = line.Has("--generate") ? SetGeneratedPassword(line, kind) : std::nullopt;
  kind.entries.Post();
  session.Save();
  std::cout << "Added " << kind.noun << " " << kind.entries.RecNo() << '\n';
  if (shown) std::cout << TextOf(*shown) << '\n';
  return kExitSuccess;
}

int Edit(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  CheckFieldOptions(line, kind);
  CheckCustomFieldOptions(line, kind);
  SetHistoryDepth(line, session.Vault());
  session.Open(line.positional[0]);
  const int position = FindEntry(kind, line.positional[1]);
  kind.entries.SetRecNo(position + 1);
  kind.entries.Edit();
  ApplyOptions(line, kind);
  for (const FieldOption& secret : kind.secrets) {
    if (line.Has(secret.option)) SetFieldText(kind, secret.field, TextOf(ReadSecret(secret.field)));
  }
  ApplyCustomFieldOptions(line, kind, position);
  if (line.Has("--otp")) SetOneTimePassword(line, kind);
  // Shown, when asked, only once it is saved.
  const std::optional<WipedBytes> shown = line.Has("--generate") ? SetGeneratedPassword(line, kind) : std::nullopt;
  kind.entries.Post();
  if (session.Vault().IsModified()) session.Save();
  if (shown) std::cout << TextOf(*shown) << '\n';
  return kExitSuccess;
}

int EntryPosition(VaultDocument& vault, bool cards, const std::string& entry) {
  return FindEntry(KindOf(vault, cards), entry);
}

int History(const CommandLine& line) {
  const std::optional<std::string> shown = line.Value("--show"), restored = line.Value("--restore");
  if (shown && restored) throw UsageError("--show and --restore exclude each other");
  if (line.Has("--reveal") && !shown) throw UsageError("--reveal goes with --show");
  if (line.Value("--keep-versions") && !restored) throw UsageError("--keep-versions goes with --restore");
  const auto numberOf = [](const std::string& option, const std::string& text) {
    const bool digits =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stol(text) < 1)
      throw UsageError(option + " takes a version's number (1 the newest), not \"" + text + "\"");
    return static_cast<std::size_t>(std::stol(text));
  };
  // 0: neither, the list.
  const std::size_t number = shown      ? numberOf("--show", *shown)
                             : restored ? numberOf("--restore", *restored)
                                        : 0;
  VaultSession session(line.Has("--password-stdin"));
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  SetHistoryDepth(line, session.Vault());
  session.Open(line.positional[0]);
  const int position = FindEntry(kind, line.positional[1]);
  const ClientDataSet& t = kind.entries;
  const std::string name = std::string(kind.noun) + " \"" + CellText(t, position, "Description") + "\"";
  const DataField* historyField = t.FindField("History");
  std::vector<EntryVersion> versions;
  struct Wiper {
    std::vector<EntryVersion>& versions;
    ~Wiper() { WipeEntryHistory(versions); }
  } wiper{versions};
  try {
    if (historyField) versions = ParseEntryHistory(t.ValueAt(position, historyField->Index()).AsText());
  } catch (const EConvertError& e) {
    throw CliError("The history of " + name + " cannot be read: " + e.what());
  }
  if (number == 0) {
    for (std::size_t v = 0; v < versions.size(); ++v) {
      std::string description;
      for (const auto& [field, text] : versions[v].fields) {
        if (SameFieldName(field, "Description")) description = text;
      }
      std::cout << v + 1 << '\t' << versions[v].replaced << '\t' << description << '\n';
    }
    return kExitSuccess;
  }
  if (number > versions.size()) {
    throw CliError("The " + name + " has no version " + std::to_string(number) + "; it has " +
                   Counted(versions.size(), "earlier version", "earlier versions"));
  }
  const EntryVersion& version = versions[number - 1];
  const FieldDefs& fields = t.StoreFields();
  const CategoryIndex categories(kind.categories);
  Row current;
  for (int f = 0; f < t.FieldCount(); ++f) current.push_back(t.ValueAt(position, f));
  if (shown) {
    Row values;
    try {
      values = RowOfVersion(fields, version, current);
    } catch (const EConvertError& e) {
      throw CliError("Version " + std::to_string(number) + " of " + name + ": " + e.what());
    }
    std::cout << "Replaced: " << version.replaced << '\n';
    PrintFields(kind.table, t, categories, values, line.Has("--reveal"), name);
    return kExitSuccess;
  }
  Row values;
  try {
    values = RowOfVersion(fields, version, current);
  } catch (const EConvertError& e) {
    throw CliError("Version " + std::to_string(number) + " of " + name + " cannot be restored: " + e.what());
  }
  kind.entries.SetRecNo(position + 1);
  kind.entries.Edit();
  for (int f = 0; f < kind.entries.FieldCount(); ++f) {
    const FieldDef def = DefOf(t, f);
    const FieldValue& value = values[static_cast<std::size_t>(f)];
    if (SameFieldName(def.name, "History") || SameFieldName(def.name, "UUID")) continue;
    if (SameFieldName(def.name, "Category") && !value.IsNull()) {
      const std::vector<int> known = categories.TreeOrder();
      if (value.AsInteger() != 0 && std::find(known.begin(), known.end(), value.AsInteger()) == known.end()) {
        std::cerr << "The category of version " << number << " is gone; the entry stays in \""
                  << categories.Path(CategoryIdAt(t, position)) << "\"\n";
        continue;
      }
    }
    if (value.IsText()) {
      if (const std::optional<std::string> refused = kind.vault.TextRefusal(def, value.AsText()))
        throw CliError(*refused);
    }
    kind.entries.Fields(f).SetAsVariant(value);
  }
  kind.entries.Post();
  if (session.Vault().IsModified()) session.Save();
  std::cout << "Restored version " << number << " of " << name << '\n';
  return kExitSuccess;
}

int Move(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  const int position = FindEntry(kind, line.positional[1]);
  // Entry and category are both resolved before the record is touched, so an unknown name stops
  // the command with nothing changed. With --cards both are looked up among the cards.
  const int id = CategoryIdOf(kind, line.positional[2]);
  DataField* category = kind.entries.FindField("Category");
  if (!category) throw CliError("This vault's table has no field Category");
  kind.entries.SetRecNo(position + 1);
  kind.entries.Edit();
  category->SetAsInteger(id);
  kind.entries.Post();
  if (session.Vault().IsModified()) session.Save();
  return kExitSuccess;
}

int Remove(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
  const int position = FindEntry(kind, line.positional[1]);
  kind.entries.SetRecNo(position + 1);
  kind.entries.Delete();
  // Unlike Edit and Move there is no check for changes, because a deletion always is one.
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli

namespace kelvane::cli {

namespace {

constexpr int kMaxClipSeconds = 3600;

// The clipboard keeper: a small Qt program, so that kelvane-cli itself stays free of Qt. Next to
// this program in the build tree, in its libexec folder once installed.
std::string ClipProgram() {
  std::error_code error;
  // The link gives the path of the running program. With an error code passed in, a failure does
  // not throw but leaves self empty.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  for (const std::filesystem::path& candidate :
       {self.parent_path() / "kelvane-clip", std::filesystem::path(KELVANE_CLIP_INSTALL_PATH)}) {
    // With an empty self the first candidate would be a bare file name, looked up in whatever
    // directory the user is in; this test prevents that.
    if (!self.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  throw CliError("The clipboard program kelvane-clip is not installed");
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value && *value) return true;
  }
  return false;
}

// Runs the keeper with text on its standard input (never on its command line, which every user
// can read) and waits for it: it holds the clipboard until the time is up. The text is wiped once
// handed over, before the wait.
int KeepOnClipboard(WipedBytes text, int seconds) {
  const std::string program = ClipProgram();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw CliError("Cannot start kelvane-clip");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  std::string timeout = std::to_string(seconds);
  std::string name = "kelvane-clip";
  char option[] = "--timeout";
  char* argv[] = {name.data(), option, timeout.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    throw CliError("Cannot start " + program);
  }
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fds[1], text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the keeper ended early; its exit code tells
    at += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  WipedBytes().swap(text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
}

}  // namespace

int Clip(const CommandLine& line) {
  int seconds = 10;
  if (const std::optional<std::string> value = line.Value("--timeout")) {
    const bool digits = !value->empty() && value->size() <= 4 && value->find_first_not_of("0123456789") == std::string::npos;
    seconds = digits ? std::stoi(*value) : 0;
    if (seconds < 1 || seconds > kMaxClipSeconds)
      throw UsageError("--timeout takes whole seconds from 1 to " + std::to_string(kMaxClipSeconds) + ", not \"" +
                       *value + "\"");
  }
  // Before the master password is asked: without a display there is nowhere to copy to.
  if (!HasDisplay()) throw CliError("clip needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  WipedBytes text;
  {
    VaultSession session(line.Has("--password-stdin"));
    session.Open(line.positional[0]);
    const Kind kind = KindOf(session.Vault(), line.Has("--cards"));
    const int position = FindEntry(kind, line.positional[1]);
    const std::string fieldName = line.positional.size() > 2 ? line.positional[2] : kind.secrets.front().field;
    const DataField* field = kind.entries.FindField(CheckedUtf8(fieldName, "FIELD"));
    std::string shown = field ? DisplayValue(DefOf(kind.entries, field->Index()),
                                             kind.entries.ValueAt(position, field->Index()))
                              : CustomFieldValue(kind, position, fieldName);
    text.assign(shown.begin(), shown.end());
    WipeText(shown);
  }
  // The wait may be long: only the copied text may outlive the vault and its password, and only
  // until the keeper has it. The frames that read the vault are gone, but not what they held.
  ForgetInput();
  WipeUsedStack();
  return KeepOnClipboard(std::move(text), seconds);
}

}  // namespace kelvane::cli

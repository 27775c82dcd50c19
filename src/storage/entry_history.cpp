/*
 * Keeps earlier versions of a row inside the row itself, as JSON text in its History field: an
 * array with the newest version first, each an object with the time it was replaced and its field
 * values as texts. KeepPreviousVersion runs on a change: it parses the posted history, puts the
 * stored row in front, trims by count and by size, and writes the text back. RowOfVersion goes the
 * other way and turns one version into a row, while MergeEntryHistories joins two such texts.
 * Values pass through several plain copies on the way, so the working copies are overwritten
 * before they are released.
 */
#include "storage/entry_history.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "storage/errors.h"
#include "storage/field.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {

namespace {

constexpr std::string_view kHistory = "History";
constexpr std::string_view kUuid = "UUID";
constexpr std::string_view kLastAccessed = "LastAccessed";

// "YYYY-MM-DDTHH:MM:SSZ" by its shape; the digits are not checked against the calendar.
bool IsUtcTimeText(std::string_view text) {
  constexpr std::string_view shape = "0000-00-00T00:00:00Z";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // A '0' in the shape accepts any digit and every other character must match exactly, so
    // "2024-99-99T99:99:99Z" passes. The cast matters because isdigit is undefined for negative
    // char values.
    const bool fits =
        shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

int FieldIndex(const FieldDefs& fields, std::string_view name) {
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (SameFieldName(fields[f].name, name)) return static_cast<int>(f);
  }
  return -1;
}

// Overwrites the texts a JSON value holds before it goes.
void WipeJson(nlohmann::ordered_json& value) noexcept {
  // get_ptr gives null unless the value has the type asked for, so numbers, booleans and nulls
  // fall through untouched. Object keys are not overwritten, only the values below them.
  if (auto* text = value.get_ptr<std::string*>()) {
    WipeText(*text);
  } else if (auto* items = value.get_ptr<nlohmann::ordered_json::array_t*>()) {
    for (nlohmann::ordered_json& item : *items) WipeJson(item);
  } else if (auto* members = value.get_ptr<nlohmann::ordered_json::object_t*>()) {
    for (auto& member : *members) WipeJson(member.second);
  }
}

}  // namespace

std::vector<EntryVersion> ParseEntryHistory(std::string_view text) {
  std::vector<EntryVersion> versions;
  if (text.empty()) return versions;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // array and so ends in the same EConvertError as a wrong top-level type.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  struct Wiper {
    nlohmann::ordered_json& json;
    // Runs on the throwing paths too, so the parsed texts are overwritten however the function
    // ends.
    ~Wiper() { WipeJson(json); }
  } wiper{parsed};
  if (!parsed.is_array()) throw EConvertError("The history is not a list of versions");
  for (const auto& item : parsed) {
    const auto replaced = item.is_object() ? item.find("replaced") : item.end();
    const auto fields = item.is_object() ? item.find("fields") : item.end();
    // The object test comes first because the iterators of a non-object are only placeholders.
    if (!item.is_object() || replaced == item.end() || fields == item.end() || !replaced->is_string() ||
        !fields->is_object()) {
      // Versions already read are counted, so a bad third item, with two read, is reported as
      // version 3.
      throw EConvertError("Version " + std::to_string(versions.size() + 1) +
                          " of the history needs \"replaced\", a time, and \"fields\", an object");
    }
    EntryVersion version{replaced->get<std::string>(), {}};
    if (!IsUtcTimeText(version.replaced)) {
      throw EConvertError("Version " + std::to_string(versions.size() + 1) +
                          " of the history was replaced at \"" + version.replaced +
                          "\", not a time of the form YYYY-MM-DDTHH:MM:SSZ");
    }
    for (const auto& [name, value] : fields->items()) {
      if (name.empty() || !IsUtf8(name) || !value.is_string()) {
        throw EConvertError("Version " + std::to_string(versions.size() + 1) +
                            " of the history has a field without a name or with a value that is not a text");
      }
      version.fields.emplace_back(name, value.get<std::string>());
    }
    versions.push_back(std::move(version));
  }
  return versions;
}

std::string FormatEntryHistory(const std::vector<EntryVersion>& versions) {
  // No versions give an empty text rather than "[]", which ParseEntryHistory reads back as no
  // versions.
  if (versions.empty()) return {};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const EntryVersion& version : versions) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    // Assigning by name means that a name occurring twice in a version keeps its last value.
    for (const auto& [name, value] : version.fields) fields[name] = value;
    list.push_back({{"replaced", version.replaced}, {"fields", std::move(fields)}});
  }
  std::string text = list.dump();
  WipeJson(list);
  return text;
}

void WipeEntryHistory(std::vector<EntryVersion>& versions) noexcept {
  for (EntryVersion& version : versions) {
    // Only the values are overwritten; field names and times are just released.
    for (auto& [name, value] : version.fields) WipeText(value);
  }
  versions.clear();
}

std::string MergeEntryHistories(std::string_view ours, std::string_view theirs, std::size_t limit) {
  std::vector<EntryVersion> versions, more;
  struct Wiper {
    std::vector<EntryVersion>& a;
    std::vector<EntryVersion>& b;
    ~Wiper() {
      WipeEntryHistory(a);
      WipeEntryHistory(b);
    }
  } wiper{versions, more};
  versions = ParseEntryHistory(ours);
  more = ParseEntryHistory(theirs);
  for (EntryVersion& version : more) {
    // A version equal to one already taken is skipped, so merging a history with itself adds
    // nothing.
    if (std::find(versions.begin(), versions.end(), version) == versions.end())
      versions.push_back(std::move(version));
  }
  // The times' text sorts as the times do.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const EntryVersion& a, const EntryVersion& b) { return a.replaced > b.replaced; });
  std::string text = FormatEntryHistory(versions);
  // Drops the oldest version until the text fits. Unlike KeepPreviousVersion, this may drop them
  // all and return an empty text.
  while (text.size() > limit && !versions.empty()) {
    for (auto& field : versions.back().fields) WipeText(field.second);
    versions.pop_back();
    WipeText(text);
    text = FormatEntryHistory(versions);
  }
  return text;
}

std::string UtcTimeText(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  // The result takes 20 characters and a terminator for a four-digit year; time 0 gives
  // "1970-01-01T00:00:00Z".
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void KeepPreviousVersion(const FieldDefs& fields, const Row& stored, Row& posted, std::time_t time, int depth,
                         std::string_view entryName) {
  // Both rows must hold one value per field, in the order of fields. A table without a History
  // field keeps no versions.
  const int history = FieldIndex(fields, kHistory);
  if (history < 0) return;
  const int lastAccessed = FieldIndex(fields, kLastAccessed);
  bool changed = false;
  for (std::size_t f = 0; f < fields.size() && !changed; ++f) {
    const int i = static_cast<int>(f);
    // A change to the history or the access time alone makes no version. A changed UUID does
    // count, although versions never record it.
    changed = i != history && i != lastAccessed && !(stored[f] == posted[f]);
  }
  if (!changed) return;
  const auto h = static_cast<std::size_t>(history);
  if (depth <= 0) {
    // A depth of zero or less also discards the versions kept so far, at the first real change.
    posted[h] = FieldValue();
    return;
  }
  std::vector<EntryVersion> versions;
  struct Wiper {
    std::vector<EntryVersion>& versions;
    ~Wiper() { WipeEntryHistory(versions); }
  } wiper{versions};
  try {
    versions = ParseEntryHistory(posted[h].AsText());
  } catch (const EConvertError& e) {
    // Throwing here leaves posted untouched, so an unreadable history is not replaced by a new
    // one.
    throw EDatabaseError("The history of " + std::string(entryName) +
                         " cannot be read, so no version is kept: " + e.what());
  }
  EntryVersion previous{UtcTimeText(time), {}};
  const int uuid = FieldIndex(fields, kUuid);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // Nulls are left out, and RowOfVersion leaves fields missing from a version at their default
    // value.
    if (static_cast<int>(f) == history || static_cast<int>(f) == uuid || stored[f].IsNull()) continue;
    previous.fields.emplace_back(fields[f].name, DataField::ToText(fields[f], stored[f]));
  }
  versions.insert(versions.begin(), std::move(previous));
  if (versions.size() > static_cast<std::size_t>(depth)) {
    // With depth 3 and three versions kept, the insertion makes four and the last one goes. Its
    // values are overwritten first, since resize would only release them.
    std::for_each(versions.begin() + depth, versions.end(), [](EntryVersion& v) {
      for (auto& field : v.fields) WipeText(field.second);
    });
    versions.resize(static_cast<std::size_t>(depth));
  }
  const std::size_t limit = TextLimit(fields[h]);
  std::string text = FormatEntryHistory(versions);
  // Stops at one version, so the one just made is never dropped for size; if it alone is too long,
  // the change is refused below.
  while (text.size() > limit && versions.size() > 1) {
    for (auto& field : versions.back().fields) WipeText(field.second);
    versions.pop_back();
    WipeText(text);
    text = FormatEntryHistory(versions);
  }
  if (text.size() > limit) {
    WipeText(text);
    throw EDatabaseError("The previous version of " + std::string(entryName) + " takes more than the " +
                         std::to_string(limit) + " bytes its history holds: the change is not saved");
  }
  posted[h] = FieldValue::Text(text);
  WipeText(text);
}

Row RowOfVersion(const FieldDefs& fields, const EntryVersion& version, const Row& current) {
  // Starts from default values, not from current, so a field the version lacks does not keep its
  // present value.
  Row row(fields.size());
  const int history = FieldIndex(fields, kHistory);
  for (const auto& [name, text] : version.fields) {
    const int f = FieldIndex(fields, name);
    if (f < 0 || f == history) continue;  // a field of a later version of the program
    try {
      row[static_cast<std::size_t>(f)] = DataField::FromText(fields[static_cast<std::size_t>(f)], text);
    } catch (const Exception& e) {
      throw EConvertError("The version's " + fields[static_cast<std::size_t>(f)].name +
                          " does not fit: " + e.what());
    }
  }
  // The history and UUID come from the current row, so going back to a version loses no other
  // versions and keeps the row's identity. This must follow the loop, which may have set a UUID
  // found in the version.
  if (history >= 0) row[static_cast<std::size_t>(history)] = current[static_cast<std::size_t>(history)];
  if (const int uuid = FieldIndex(fields, kUuid); uuid >= 0) {
    row[static_cast<std::size_t>(uuid)] = current[static_cast<std::size_t>(uuid)];
  }
  return row;
}

}  // namespace kelvane

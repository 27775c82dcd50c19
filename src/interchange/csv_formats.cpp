// The CSV exports: KeePassXC's and the two browsers'. Columns are found by their header names,
// so that a column added by a later version of those programs does not shift the others.
#include <algorithm>
#include <map>
#include <string>

#include "interchange/csv.h"
#include "interchange/import_formats.h"
#include "interchange/own_marks.h"
#include "storage/vault_tables.h"

namespace kelvane::interchange {

namespace {

class Columns {
 public:
  Columns(const std::vector<CsvRecord>& records, const char* format, std::initializer_list<const char*> required) {
    if (records.empty()) throw FormatError(std::string("not a ") + format + " export: the file is empty");
    header_ = records.front().fields;
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (!index_.emplace(header_[i], i).second) {
        remarks_.push_back({"line 1", "the column \"" + header_[i] + "\" is named twice; the values of its column " +
                                          std::to_string(i + 1) + " go into Notes"});
      }
    }
    for (const char* name : required) {
      if (!index_.count(name)) {
        throw FormatError(std::string("not a ") + format + " export: line 1 has no column \"" + name + "\"");
      }
    }
  }
  // Checks a record's field count.
  void Check(const CsvRecord& record) const {
    if (record.fields.size() != header_.size()) {
      throw FormatError("line " + std::to_string(record.line) + ": " + std::to_string(record.fields.size()) +
                        " fields where the header has " + std::to_string(header_.size()));
    }
  }
  // The record's value in the first column of that name; "" when there is no such column.
  std::string Get(const CsvRecord& record, const char* name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? std::string() : record.fields[it->second];
  }
  // The record's non-empty values in the given columns, kept for the entry's Notes; those of the
  // secret columns as secrets.
  void KeepExtras(const CsvRecord& record, const std::vector<std::size_t>& columns, ImportedEntry& entry,
                  std::initializer_list<const char*> secrets) const {
    for (const std::size_t c : columns) {
      const std::string& name = header_[c];
      const bool secret = std::any_of(secrets.begin(), secrets.end(), [&](const char* s) { return name == s; });
      if (!record.fields[c].empty()) entry.extras.push_back({name, record.fields[c], secret});
    }
  }
  // The columns, in file order, that are not the first of a name the format knows: their values
  // have no field and go into Notes.
  std::vector<std::size_t> Others(std::initializer_list<const char*> known) const {
    std::vector<std::size_t> others;
    for (std::size_t c = 0; c < header_.size(); ++c) {
      const std::string& name = header_[c];
      const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
      if (!isKnown || index_.at(name) != c) others.push_back(c);
    }
    return others;
  }
  const std::vector<Remark>& Remarks() const { return remarks_; }

 private:
  std::vector<std::string> header_;
  std::map<std::string, std::size_t> index_;  // name -> its first column
  std::vector<Remark> remarks_;
};

std::string RowOrigin(const CsvRecord& record, const std::string& name) {
  return "line " + std::to_string(record.line) + " \"" + name + "\"";
}

}  // namespace

std::string HostOf(std::string_view url) {
  std::string_view rest = url;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    rest = rest.substr(0, rest.find(']') + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  return std::string(rest.empty() ? url : rest);
}

ImportedEntries ReadKeePassXcCsv(std::string_view text) {
  const std::vector<CsvRecord> records = ReadCsv(text);
  static const std::initializer_list<const char*> kKnown = {
      "Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon", "Last Modified", "Created"};
  const Columns columns(records, "KeePassXC CSV", {"Group", "Title", "Username", "Password", "URL", "Notes"});
  const std::vector<std::size_t> others = columns.Others(kKnown);
  ImportedEntries result;
  result.remarks = columns.Remarks();
  CategoryPaths paths(result.categories);
  struct Place {
    int category;
    std::string inBin;  // the groups' path when in the recycle bin, which makes no category
  };
  std::map<std::pair<std::string, bool>, Place> placeOfGroup;  // (path, card): split once, however many rows name it
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    columns.Check(record);
    ImportedEntry entry;
    entry.description = columns.Get(record, "Title");
    entry.origin = RowOrigin(record, entry.description);
    entry.account = columns.Get(record, "Username");
    entry.password = columns.Get(record, "Password");
    entry.url = columns.Get(record, "URL");
    entry.notes = columns.Get(record, "Notes");
    TakeMarkedNoteLines(entry);
    const bool card = entry.kind == ImportedEntry::Kind::Card;
    const std::string groupPath = columns.Get(record, "Group");
    auto place = placeOfGroup.find({groupPath, card});
    if (place == placeOfGroup.end()) {
      std::vector<std::string> group = SplitCategoryPath(groupPath);
      // The first component is the database's root group; the recycle bin is its child, and so is
      // the group this program's export files its card categories in.
      if (!group.empty()) group.erase(group.begin());
      const bool inBin = !group.empty() && group.front() == "Recycle Bin";
      if (card && !group.empty() && group.front() == kCardsGroup) group.erase(group.begin());
      place = placeOfGroup.emplace(std::make_pair(groupPath, card),
                                   Place{inBin ? -1 : paths.Find(group), inBin ? JoinCategoryPath(group) : ""}).first;
    }
    if (!place->second.inBin.empty()) {
      entry.origin += " in " + place->second.inBin;
      entry.skipped = "in the recycle bin";
      result.entries.push_back(std::move(entry));
      continue;
    }
    entry.category = place->second.category;
    entry.oneTimePassword = columns.Get(record, "TOTP");
    columns.KeepExtras(record, others, entry, {"Password"});
    result.entries.push_back(std::move(entry));
  }
  return result;
}

namespace {

// The browsers' exports differ only in their columns: Chromium's also name each row (the
// address's host stands in when the name is empty) and carry a note; Firefox's do neither.
ImportedEntries ReadBrowserCsv(std::string_view text, const char* format, std::initializer_list<const char*> required,
                               std::initializer_list<const char*> known, bool namedWithNotes) {
  const std::vector<CsvRecord> records = ReadCsv(text);
  const Columns columns(records, format, required);
  const std::vector<std::size_t> others = columns.Others(known);
  ImportedEntries result;
  result.remarks = columns.Remarks();
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    columns.Check(record);
    ImportedEntry entry;
    entry.url = columns.Get(record, "url");
    const std::string name = namedWithNotes ? columns.Get(record, "name") : std::string();
    entry.description = name.empty() ? HostOf(entry.url) : name;
    entry.origin = RowOrigin(record, entry.description);
    entry.account = columns.Get(record, "username");
    entry.password = columns.Get(record, "password");
    if (namedWithNotes) entry.notes = columns.Get(record, "note");
    columns.KeepExtras(record, others, entry, {"password"});
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace

ImportedEntries ReadChromiumCsv(std::string_view text) {
  return ReadBrowserCsv(text, "Chromium password", {"name", "url", "username", "password"},
                        {"name", "url", "username", "password", "note"}, true);
}

ImportedEntries ReadFirefoxCsv(std::string_view text) {
  // The record's identity and times belong to the browser's own bookkeeping.
  return ReadBrowserCsv(text, "Firefox password", {"url", "username", "password"},
                        {"url", "username", "password", "guid", "timeCreated", "timeLastUsed", "timePasswordChanged"},
                        false);
}

}  // namespace kelvane::interchange

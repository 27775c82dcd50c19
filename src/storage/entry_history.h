#pragma once
// The earlier versions of an entry, kept in its "History" value (format 2 only): a JSON array,
// newest first, of {"replaced": "YYYY-MM-DDTHH:MM:SSZ", "fields": {"Description": "...", ...}}:
// when the version was replaced (UTC, to the second) and the values it had, every field but
// History and UUID (the entry's identity, the same in every version), null ones left out, each as the text
// the field reads as (a date "YYYY-MM-DD", a category its ID in decimal).
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"

namespace kelvane {

struct EntryVersion {
  std::string replaced;
  std::vector<std::pair<std::string, std::string>> fields;  // name and text, in the table's order

  friend bool operator==(const EntryVersion&, const EntryVersion&) = default;
};

// How many earlier versions an entry keeps unless told otherwise.
inline constexpr int kDefaultHistoryDepth = 10;

// An empty text is no versions. Throws EConvertError naming what is wrong when text is not such
// an array (a time of that form, field names non-empty and distinct, every value a text).
std::vector<EntryVersion> ParseEntryHistory(std::string_view text);
// The text for versions; empty for none.
std::string FormatEntryHistory(const std::vector<EntryVersion>& versions);
// Overwrites every value (they hold earlier passwords) before the versions go.
void WipeEntryHistory(std::vector<EntryVersion>& versions) noexcept;

// The versions of both histories, newest first, a version both hold once; the oldest go first
// past limit bytes. Throws EConvertError when either cannot be read.
std::string MergeEntryHistories(std::string_view ours, std::string_view theirs, std::size_t limit);

// "YYYY-MM-DDTHH:MM:SSZ" of a time, in UTC.
std::string UtcTimeText(std::time_t time);

// Called as an edited entry row is posted: when posted differs from stored in any field but
// History and LastAccessed (which opening a site stamps), stored becomes the newest version of
// posted's History, replaced at time; only the newest depth versions are kept (none with 0,
// which also drops a history that cannot be read). When the history would pass a memo's
// TextLimit the oldest versions go first. Throws EDatabaseError naming entryName ("password entry \"Mail\"")
// when even the new version alone does not fit, or when the history held is not one ParseEntryHistory reads;
// posted is then unchanged.
void KeepPreviousVersion(const FieldDefs& fields, const Row& stored, Row& posted, std::time_t time, int depth,
                         std::string_view entryName);

// The values of fields that version holds, with current's History and UUID: a field the version
// leaves out is null. Throws EConvertError naming the field when a value does not fit it (a date that
// is none, a text past its limit).
Row RowOfVersion(const FieldDefs& fields, const EntryVersion& version, const Row& current);

}  // namespace kelvane

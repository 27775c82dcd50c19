/*
 * Scans rows in visible order and, within a row, field by field, turning each value into text and
 * returning at the first that contains the needle. The needle is folded once up front, so
 * comparisons fold only the field's side. No state is kept between calls, and the scan does not
 * wrap round to the first row.
 */
#include "ui/main/entry_search.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "storage/dataset.h"
#include "storage/day_number.h"

namespace kelvane {
namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// needle is already folded when matchCase is off.
bool Holds(std::string_view hay, std::string_view needle, bool matchCase) {
  if (needle.size() > hay.size()) return false;
  if (matchCase) return hay.find(needle) != std::string_view::npos;
  // Folds hay only: "bank" in a field meets the needle "BANK", but an unfolded "bank" needle would
  // never match.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return FoldCase(a) == b; }) != hay.end();
}

}  // namespace

std::optional<EntryMatch> FindInEntries(const ClientDataSet& table, int from, std::string_view text,
                                        bool matchCase) {
  if (text.empty() || !table.Active()) return std::nullopt;
  std::string needle(text);
  if (!matchCase) std::transform(needle.begin(), needle.end(), needle.begin(), FoldCase);

  const int fieldCount = table.FieldCount();
  std::vector<FieldType> types(static_cast<std::size_t>(fieldCount));
  for (int f = 0; f < fieldCount; ++f) types[static_cast<std::size_t>(f)] = table.Fields(f).DataType();
  const DataField* uuid = table.FindField("UUID");  // an identity, not a text of the user's
  // -1 equals no field index, so a table without this field has nothing skipped.
  const int uuidField = uuid ? uuid->Index() : -1;

  const int rows = table.RecordCount();
  // Outlives the branches below because hay may still view it when Holds runs.
  std::string scratch;
  // A negative from starts at row 0; one past the last row finds nothing.
  for (int p = std::max(from, 0); p < rows; ++p) {
    for (int f = 0; f < fieldCount; ++f) {
      if (f == uuidField) continue;
      const FieldValue& value = table.ValueAt(p, f);
      if (value.IsNull()) continue;
      std::string_view hay;
      if (value.IsText()) {
        hay = value.AsText();
      } else if (types[static_cast<std::size_t>(f)] == FieldType::ftDate) {
        scratch = FormatDayNumber(value.AsInteger());
        hay = scratch;
      } else {
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value.AsInteger());
        // to_chars writes no terminating zero, so end sets the length.
        scratch.assign(digits, end);
        hay = scratch;
      }
      if (Holds(hay, needle, matchCase)) return EntryMatch{p, f};
    }
  }
  return std::nullopt;
}

}  // namespace kelvane

#pragma once
// The search behind Find and Find again: a text looked for in every field of the rows a table
// shows, hidden fields included.
#include <optional>
#include <string_view>

namespace kelvane {

class ClientDataSet;

struct EntryMatch {
  int position;  // in the table's visible order
  int field;     // index of the first matching field, in field order
};

// The first row at or after position from (of the visible order) with a field whose text holds
// text. Fields are examined in field order, each as its text (dates "YYYY-MM-DD", integers in
// decimal). Without matchCase both texts compare with the letters a-z taken as A-Z; all other
// bytes must be equal. An empty text never matches.
std::optional<EntryMatch> FindInEntries(const ClientDataSet& table, int from, std::string_view text,
                                        bool matchCase);

}  // namespace kelvane

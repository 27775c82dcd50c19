#pragma once
// Comma-separated values as RFC 4180 has them: fields in double quotes may hold commas, line
// breaks and doubled quotes; records end in CRLF or LF.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::interchange {

struct CsvRecord {
  int line = 0;  // the line it starts on, from 1
  std::vector<std::string> fields;
};

// Reads UTF-8 text (a leading byte-order mark is skipped); empty lines are no records. Throws
// FormatError "line L: ..." for a quote where none may be, an unclosed quote or invalid UTF-8.
std::vector<CsvRecord> ReadCsv(std::string_view text);

}  // namespace kelvane::interchange

/*
 * Splits CSV text into records in one pass, a character at a time. Three flags and the partly
 * built field and record carry the state: quoted text is taken literally until its closing quote,
 * and outside quotes commas and line breaks finish fields and records through the two local
 * lambdas. A fault throws, which discards the records read so far.
 */
#include "interchange/csv.h"

#include "interchange/imported_entries.h"
#include "storage/text_codec.h"

namespace kelvane::interchange {

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
  throw FormatError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<CsvRecord> ReadCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  int line = 1;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field was quoted and its closing quote read
  bool fieldStarted = false;
  auto endField = [&] {
    if (!IsUtf8(field)) Fail(line, "the text is not valid UTF-8");
    record.fields.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
    fieldStarted = false;
  };
  auto endRecord = [&] {
    // A blank line, or the end of the text after a final line break, leaves nothing started and
    // adds no record; a line holding just "" has fieldStarted set and yields one empty field.
    const bool empty = record.fields.empty() && !fieldStarted && field.empty();
    if (!empty) {
      endField();
      records.push_back(std::move(record));
    }
    record = CsvRecord{};
  };
  record.line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
          wasQuoted = true;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
      fieldStarted = true;  // a field follows, even an empty last one
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      endRecord();
      ++line;
      record.line = line;
    } else if (wasQuoted) {
      Fail(line, "text after the closing quote of a field");
    } else if (c == '"') {
      if (!field.empty()) Fail(line, "a quote inside a field that does not start with one");
      quoted = true;
      fieldStarted = true;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  // By now line has run to the end of the text, so the record's first line is named instead.
  if (quoted) Fail(record.line, "a quoted field is not closed");
  endRecord();
  return records;
}

}  // namespace kelvane::interchange

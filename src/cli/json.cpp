#include "cli/json.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

namespace kelvane::json {

namespace {

using Library = nlohmann::json;

constexpr int kMaxDepth = 65;  // open arrays and objects, the outermost one included
constexpr std::size_t kSearchedMembers = 32;

// Follows the bytes the parser takes, to name a fault by line and column: the library tells only
// how far it had read, and nothing while the events are delivered.
class Tracker {
 public:
  void Take(char c) {
    recent_[read_ % recent_.size()] = c;
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
    } else if (c == '"') {
      inString_ = true;
      stringStart_ = read_;
    }
    ++read_;
    if (c == '\n') {
      previousLineStart_ = lineStart_;
      lineStart_ = read_;
      ++line_;
    } else if (read_ == 3 && Recent(0) == '\xEF' && Recent(1) == '\xBB' && Recent(2) == '\xBF') {
      lineStart_ = 3;  // the library skips a byte-order mark; columns count from after it
    }
  }

  std::size_t Read() const { return read_; }
  // Where the last string began (its opening quote).
  std::size_t StringStart() const { return stringStart_; }
  // The byte at offset, or 0 when it is no longer held.
  char Recent(std::size_t offset) const {
    return offset < read_ && read_ - offset <= recent_.size() ? recent_[offset % recent_.size()] : '\0';
  }

  // "line L, column C" of the byte at offset, which is on the current line or the one before.
  std::string Where(std::size_t offset) const {
    std::size_t line = line_, start = lineStart_;
    if (offset < lineStart_ && line_ > 1) {
      --line;
      start = previousLineStart_;
    }
    const std::size_t column = offset >= start ? offset - start + 1 : 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

 private:
  std::array<char, 8> recent_{};
  std::size_t read_ = 0;
  std::size_t line_ = 1, lineStart_ = 0, previousLineStart_ = 0;
  std::size_t stringStart_ = 0;
  bool inString_ = false, escaped_ = false;
};

// An input iterator over Base that shows each byte taken to a Tracker.
template <typename Base>
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  TrackedIterator(Base base, Tracker* tracker) : base_(base), tracker_(tracker) {}
  char operator*() const { return *base_; }
  TrackedIterator& operator++() {
    tracker_->Take(*base_);
    ++base_;
    return *this;
  }
  bool operator==(const TrackedIterator& other) const { return base_ == other.base_; }

 private:
  Base base_;
  Tracker* tracker_;
};

[[noreturn]] void Fail(const Tracker& tracker, std::size_t offset, const std::string& what) {
  throw ParseError("JSON error at " + tracker.Where(offset) + ": " + what);
}

// The length of the literal (true, false, null) cut short just before offset; 0 when there is none.
std::size_t CutLiteralBefore(const Tracker& tracker, std::size_t offset) {
  for (std::size_t length = 4; length >= 1; --length) {
    if (length > offset) continue;
    std::string read;
    for (std::size_t i = offset - length; i < offset; ++i) read += tracker.Recent(i);
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (length < literal.size() && literal.substr(0, length) == read) return length;
    }
  }
  return 0;
}

// Where the UTF-8 sequence that the byte at offset breaks begins: at the lead byte of a sequence
// that the byte should have continued, else at the byte itself.
std::size_t SequenceStart(const Tracker& tracker, std::size_t offset) {
  std::size_t lead = offset;
  while (lead > 0 && (static_cast<unsigned char>(tracker.Recent(lead - 1)) & 0xC0) == 0x80) --lead;
  if (lead == 0) return offset;
  const auto byte = static_cast<unsigned char>(tracker.Recent(--lead));
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  return offset - lead < length ? lead : offset;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The library's fault in this reader's words, at the byte it concerns. position is how many
// bytes the library had taken (the end counting as one), token the token it was reading. Its
// message reads "... - <lexer fault>; last read: '...'[; expected <token>]" or
// "... - unexpected <token>[; expected <token>]", the tokens being its own fixed names.
[[noreturn]] void FailAsLibrary(const Tracker& tracker, std::size_t position, const std::string& token,
                                const nlohmann::detail::exception& failure) {
  const std::string_view message = failure.what();
  const std::size_t end = tracker.Read();
  if (failure.id == 406) Fail(tracker, std::min(position, end), "number out of range");  // after the number
  const std::size_t dash = message.find(" - ");
  const std::string_view detail = dash == std::string_view::npos ? message : message.substr(dash + 3);
  const auto expected = [&](std::string_view what) { return detail.ends_with(std::string("; expected ") += what); };
  const bool afterEnd = expected("end of input");
  std::size_t at = std::min(position > 0 ? position - 1 : 0, end);  // the byte it stopped at

  if (!detail.starts_with("unexpected ")) {
    // Faults inside a token, found by the lexer: at the byte that breaks it.
    const char* what = "unexpected character";
    if (detail.starts_with("invalid string: control character")) {
      what = "control character in a string";
    } else if (detail.starts_with("invalid string: missing closing quote")) {
      what = "unterminated string";
    } else if (detail.starts_with("invalid string: forbidden character after backslash")) {
      what = "unknown escape";
    } else if (detail.starts_with("invalid string: '\\u' must be followed by 4 hex digits")) {
      what = at == end ? "truncated \\u escape" : "malformed \\u escape";
      if (at < end) ++at;  // after the digit that is none
    } else if (detail.starts_with("invalid string: surrogate")) {
      what = "unpaired surrogate";
      if (at < end && IsHexDigit(tracker.Recent(at))) ++at;  // after the escape
    } else if (detail.starts_with("invalid string: ill-formed UTF-8")) {
      what = "invalid UTF-8";
      at = SequenceStart(tracker, at);
    } else if (detail.starts_with("invalid number")) {
      what = "malformed number";
    } else if (detail.starts_with("invalid literal")) {
      const std::size_t cut = CutLiteralBefore(tracker, at);
      if (cut > 0) what = "unknown literal";
      at -= cut;
    } else if (detail.starts_with("invalid BOM")) {
      at = 0;
    }
    if (afterEnd) Fail(tracker, at, "unexpected text after the end of the document");
    const bool inString = detail.starts_with("invalid string");
    // Where a separator or an end was due, whatever stands there is the fault, from its start.
    for (const char* due : {"':'", "'}'", "']'"}) {
      if (!expected(due)) continue;
      if (inString) {
        at = tracker.StringStart();
      } else if (detail.starts_with("invalid number")) {
        at = (at == end ? end : at + 1) - std::min(token.size(), at == end ? end : at + 1);
      }
      Fail(tracker, at, std::string("expected ") + due);
    }
    if (expected("string literal") && !inString) Fail(tracker, at, "expected a member name");
    Fail(tracker, at, what);
  }

  // Faults of the grammar: at the start of the token that does not fit.
  const std::string_view kind = detail.substr(11);
  if (kind.starts_with("end of input")) {
    at = end;
  } else if (kind.starts_with("number literal") || kind.starts_with("string literal")) {
    at = position - std::min(token.size(), position);
  } else if (kind.starts_with("true literal") || kind.starts_with("null literal")) {
    at = position - std::min<std::size_t>(4, position);
  } else if (kind.starts_with("false literal")) {
    at = position - std::min<std::size_t>(5, position);
  }
  if (afterEnd) Fail(tracker, at, "unexpected text after the end of the document");
  if (expected("':'")) Fail(tracker, at, "expected ':'");
  if (expected("'}'")) Fail(tracker, at, "expected '}'");
  if (expected("']'")) Fail(tracker, at, "expected ']'");
  if (expected("string literal")) Fail(tracker, at, "expected a member name");
  Fail(tracker, at, kind.starts_with("end of input") ? "unexpected end of the document" : "unexpected character");
}

// The library's events, checked, passed on to a Handler.
class Checker final : public nlohmann::json_sax<Library> {
 public:
  Checker(Handler& handler, const Tracker& tracker) : handler_(handler), tracker_(tracker) {}

  bool null() override {
    handler_.Null();
    return true;
  }
  bool boolean(bool value) override {
    handler_.Boolean(value);
    return true;
  }
  bool number_integer(number_integer_t value) override {
    handler_.Integer(value);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      handler_.Integer(static_cast<std::int64_t>(value));
    } else {
      handler_.Double(static_cast<double>(value));
    }
    return true;
  }
  bool number_float(number_float_t value, const string_t&) override {
    handler_.Double(value);
    return true;
  }
  bool string(string_t& value) override {
    handler_.String(value);
    return true;
  }
  bool binary(binary_t&) override { return false; }  // not in JSON text

  bool start_object(std::size_t) override {
    Open(true);
    handler_.StartObject();
    return true;
  }
  bool key(string_t& name) override {
    Names& names = open_[depth_ - 1];
    // A name given twice would leave the reader guessing which one counts. Small objects (every
    // row of an export) are searched; large ones keep a set of their names.
    bool twice = false;
    if (names.list.size() < kSearchedMembers) {
      for (const std::string& known : names.list) twice = twice || known == name;
      if (!twice) names.list.push_back(name);
    } else {
      if (names.set.empty()) names.set.insert(names.list.begin(), names.list.end());
      twice = !names.set.insert(name).second;
    }
    if (twice) Fail(tracker_, tracker_.StringStart(), "the member \"" + name + "\" is given twice");
    handler_.Key(name);
    return true;
  }
  bool end_object() override {
    --depth_;
    handler_.EndObject();
    return true;
  }
  bool start_array(std::size_t) override {
    Open(false);
    handler_.StartArray();
    return true;
  }
  bool end_array() override {
    --depth_;
    handler_.EndArray();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& failure) override {
    FailAsLibrary(tracker_, position, token, failure);
  }

 private:
  // The member names of an open object; kept for reuse by the next object at that depth.
  struct Names {
    std::vector<std::string> list;
    std::unordered_set<std::string> set;
  };

  void Open(bool object) {
    if (depth_ >= kMaxDepth) Fail(tracker_, tracker_.Read() - 1, "nesting too deep");
    if (open_.size() <= depth_) open_.resize(depth_ + 1);
    if (object) {
      open_[depth_].list.clear();
      open_[depth_].set.clear();
    }
    ++depth_;
  }

  Handler& handler_;
  const Tracker& tracker_;
  std::vector<Names> open_;
  std::size_t depth_ = 0;
};

template <typename Base>
void ReadTracked(Base begin, Base end, Handler& handler) {
  Tracker tracker;
  Checker checker(handler, tracker);
  Library::sax_parse(TrackedIterator<Base>(begin, &tracker), TrackedIterator<Base>(end, &tracker), &checker);
}

}  // namespace

void Read(std::string_view text, Handler& handler) { ReadTracked(text.data(), text.data() + text.size(), handler); }

void Read(std::istream& in, Handler& handler) {
  ReadTracked(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), handler);
}

void WriteString(std::string_view utf8, std::string& out) {
  // One value reused: an export writes a string for every field of every row.
  thread_local Library value = std::string();
  value.get_ref<std::string&>().assign(utf8);
  out += value.dump();
}

}  // namespace kelvane::json

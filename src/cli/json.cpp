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

// Follows the bytes the parser takes through the tokens of the grammar, to say where and what a
// fault is: the library tells only how many bytes it had taken and which kind of failure it
// raised (its message texts are not for reading). Each byte is judged as the library's lexer
// judges it, so the first byte that breaks a token is the one the library stopped at.
class Tracker {
 public:
  // What breaks a token, in this reader's words.
  enum class Break {
    None,
    ControlCharacter,  // a byte below 0x20 in a string
    UnterminatedString,
    UnknownEscape,
    MalformedEscape,  // \u without four hex digits
    TruncatedEscape,  // the end within \u
    UnpairedSurrogate,
    InvalidUtf8,
    MalformedNumber,
    UnknownLiteral,
    UnexpectedCharacter,  // no token starts with this byte
  };

  // A token of the text: where it starts and its first byte, which tells its kind.
  struct Token {
    std::size_t start = 0;
    char first = '\0';
  };

  // The fault at position (the bytes the library had taken, the end counting as one): the token
  // it concerns or the end of the text, the token before, and what broke the token.
  struct Fault {
    Token token, before;
    bool atEnd = false;
    Break broken = Break::None;
    std::size_t at = 0;  // the byte of the break, else where the token starts
  };

  void Take(char c) {
    if (broken_ == Break::None) Follow(c, static_cast<unsigned char>(c));
    ++read_;
    if (c == '\n') {
      previousLineStart_ = lineStart_;
      lineStart_ = read_;
      ++line_;
    }
  }

  std::size_t Read() const { return read_; }
  // Where the last token began.
  std::size_t TokenStart() const { return tokens_[0].start; }

  Fault FaultAt(std::size_t position) {
    if (broken_ == Break::None && position > read_) BreakAtTheEnd();
    if (broken_ != Break::None && breakAt_ < position) return {tokens_[0], tokens_[1], false, broken_, breakAt_};
    if (position > read_) return {{read_, '\0'}, tokens_[0], true, Break::None, read_};
    // A number ends at the byte after it, which the library takes back: a token may start there.
    const std::size_t last = tokens_[0].start < position ? 0 : 1;
    return {tokens_[last], tokens_[last + 1], false, Break::None, tokens_[last].start};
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
  enum class State {
    Between,
    Bom,  // within a leading byte-order mark
    String,
    Escape,               // after a backslash
    Unicode,              // within the four digits of \u
    SurrogateBackslash,   // after a high surrogate, where its low one's backslash is due
    SurrogateU,           // and then its u
    Utf8,                 // within a multi-byte sequence
    Number,
    Literal,
  };
  // Where a number is: each of these may be followed by what its name says.
  enum class NumberPart { Minus, Zero, Integer, Point, Fraction, Exponent, ExponentSign, ExponentDigits };

  static bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

  void Start(char c, State state) {
    tokens_[2] = tokens_[1];
    tokens_[1] = tokens_[0];
    tokens_[0] = {read_, c};
    state_ = state;
  }
  void Stop(Break what, std::size_t at) {
    broken_ = what;
    breakAt_ = at;
  }

  void Follow(char c, unsigned char byte) {
    switch (state_) {
      case State::Between: return Between(c, byte);
      case State::Bom:
        if (byte != (read_ == 1 ? 0xBB : 0xBF)) return Stop(Break::UnexpectedCharacter, 0);
        if (read_ == 2) {
          state_ = State::Between;
          lineStart_ = 3;  // the library skips the mark; columns count from after it
        }
        return;
      case State::String:
        if (c == '"') {
          state_ = State::Between;
        } else if (c == '\\') {
          escapeStart_ = read_;
          state_ = State::Escape;
        } else if (byte < 0x20) {
          Stop(Break::ControlCharacter, read_);
        } else if (byte >= 0x80) {
          Utf8Lead(byte);
        }
        return;
      case State::Escape:
        if (c == 'u') {
          digits_ = 0;
          codeUnit_ = 0;
          state_ = State::Unicode;
        } else if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) {
          state_ = State::String;
        } else {
          Stop(Break::UnknownEscape, read_);
        }
        return;
      case State::Unicode: return UnicodeDigit(c);
      case State::SurrogateBackslash:
        if (c != '\\') return Stop(Break::UnpairedSurrogate, highSurrogateStart_);
        state_ = State::SurrogateU;
        return;
      case State::SurrogateU:
        if (c != 'u') return Stop(Break::UnpairedSurrogate, highSurrogateStart_);
        digits_ = 0;
        codeUnit_ = 0;
        state_ = State::Unicode;
        return;
      case State::Utf8:
        if (byte < utf8Low_ || byte > utf8High_) return Stop(Break::InvalidUtf8, utf8Start_);
        utf8Low_ = 0x80;
        utf8High_ = 0xBF;
        if (--utf8Left_ == 0) state_ = State::String;
        return;
      case State::Number: return NumberByte(c, byte);
      case State::Literal:
        if (c != literal_[literalMatched_]) return Stop(Break::UnknownLiteral, tokens_[0].start);
        if (++literalMatched_ == literal_.size()) state_ = State::Between;
        return;
    }
  }

  void Between(char c, unsigned char byte) {
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': return;
      case '{': case '}': case '[': case ']': case ':': case ',': return Start(c, State::Between);
      case '"': return Start(c, State::String);
      case 't': literal_ = "true"; break;
      case 'f': literal_ = "false"; break;
      case 'n': literal_ = "null"; break;
      case '-':
        Start(c, State::Number);
        number_ = NumberPart::Minus;
        return;
      default:
        if (c >= '0' && c <= '9') {
          Start(c, State::Number);
          number_ = c == '0' ? NumberPart::Zero : NumberPart::Integer;
          return;
        }
        if (read_ == 0 && byte == 0xEF) return Start(c, State::Bom);
        Start(c, State::Between);
        return Stop(Break::UnexpectedCharacter, read_);
    }
    Start(c, State::Literal);
    literalMatched_ = 1;
  }

  // The lead byte of a multi-byte sequence, and the range of the byte after it (RFC 3629).
  void Utf8Lead(unsigned char byte) {
    utf8Start_ = read_;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8Left_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8Left_ = 2;
      if (byte == 0xE0) utf8Low_ = 0xA0;
      if (byte == 0xED) utf8High_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8Left_ = 3;
      if (byte == 0xF0) utf8Low_ = 0x90;
      if (byte == 0xF4) utf8High_ = 0x8F;  // nothing beyond U+10FFFF
    } else {
      return Stop(Break::InvalidUtf8, read_);
    }
    state_ = State::Utf8;
  }

  void UnicodeDigit(char c) {
    if (!IsHexDigit(c)) return Stop(Break::MalformedEscape, read_);
    codeUnit_ = codeUnit_ * 16 + HexValue(c);
    if (++digits_ < 4) return;
    const bool high = codeUnit_ >= 0xD800 && codeUnit_ <= 0xDBFF, low = codeUnit_ >= 0xDC00 && codeUnit_ <= 0xDFFF;
    if (lowSurrogateDue_) {
      lowSurrogateDue_ = false;
      if (!low) return Stop(Break::UnpairedSurrogate, highSurrogateStart_);
      state_ = State::String;
    } else if (high) {
      highSurrogateStart_ = escapeStart_;
      lowSurrogateDue_ = true;
      state_ = State::SurrogateBackslash;
    } else if (low) {
      Stop(Break::UnpairedSurrogate, escapeStart_);
    } else {
      state_ = State::String;
    }
  }

  void NumberByte(char c, unsigned char byte) {
    const bool digit = c >= '0' && c <= '9';
    switch (number_) {
      case NumberPart::Minus:
        if (digit) return void(number_ = c == '0' ? NumberPart::Zero : NumberPart::Integer);
        break;
      case NumberPart::Integer:
        if (digit) return;
        [[fallthrough]];
      case NumberPart::Zero:
        if (c == '.') return void(number_ = NumberPart::Point);
        if (c == 'e' || c == 'E') return void(number_ = NumberPart::Exponent);
        return EndNumber(c, byte);
      case NumberPart::Point:
        if (digit) return void(number_ = NumberPart::Fraction);
        break;
      case NumberPart::Fraction:
        if (digit) return;
        if (c == 'e' || c == 'E') return void(number_ = NumberPart::Exponent);
        return EndNumber(c, byte);
      case NumberPart::Exponent:
        if (c == '+' || c == '-') return void(number_ = NumberPart::ExponentSign);
        [[fallthrough]];
      case NumberPart::ExponentSign:
        if (digit) return void(number_ = NumberPart::ExponentDigits);
        break;
      case NumberPart::ExponentDigits:
        if (digit) return;
        return EndNumber(c, byte);
    }
    Stop(Break::MalformedNumber, read_);
  }
  // A complete number ends at the first byte that cannot continue it, which starts what follows.
  void EndNumber(char c, unsigned char byte) {
    state_ = State::Between;
    Between(c, byte);
  }

  // The text ended within a token.
  void BreakAtTheEnd() {
    switch (state_) {
      case State::Between: return;
      case State::Bom: return Stop(Break::UnexpectedCharacter, 0);
      case State::String: return Stop(Break::UnterminatedString, read_);
      case State::Escape: return Stop(Break::UnknownEscape, read_);
      case State::Unicode: return Stop(Break::TruncatedEscape, read_);
      case State::SurrogateBackslash:
      case State::SurrogateU: return Stop(Break::UnpairedSurrogate, highSurrogateStart_);
      case State::Utf8: return Stop(Break::InvalidUtf8, utf8Start_);
      case State::Number:
        if (number_ == NumberPart::Zero || number_ == NumberPart::Integer || number_ == NumberPart::Fraction ||
            number_ == NumberPart::ExponentDigits) {
          return;
        }
        return Stop(Break::MalformedNumber, read_);
      case State::Literal: return Stop(Break::UnknownLiteral, tokens_[0].start);
    }
  }

  std::size_t read_ = 0;
  std::size_t line_ = 1, lineStart_ = 0, previousLineStart_ = 0;
  State state_ = State::Between;
  std::array<Token, 3> tokens_{};  // the last three, the newest first
  Break broken_ = Break::None;
  std::size_t breakAt_ = 0;
  // Within a string
  std::size_t escapeStart_ = 0, highSurrogateStart_ = 0;
  int digits_ = 0, codeUnit_ = 0;
  bool lowSurrogateDue_ = false;
  std::size_t utf8Start_ = 0;
  int utf8Left_ = 0;
  unsigned char utf8Low_ = 0, utf8High_ = 0;
  // Within a number or a literal
  NumberPart number_ = NumberPart::Minus;
  std::string_view literal_;
  std::size_t literalMatched_ = 0;
};

// The library's events, checked, passed on to a Handler.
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

const char* Describe(Tracker::Break broken) {
  switch (broken) {
    case Tracker::Break::ControlCharacter: return "control character in a string";
    case Tracker::Break::UnterminatedString: return "unterminated string";
    case Tracker::Break::UnknownEscape: return "unknown escape";
    case Tracker::Break::MalformedEscape: return "malformed \\u escape";
    case Tracker::Break::TruncatedEscape: return "truncated \\u escape";
    case Tracker::Break::UnpairedSurrogate: return "unpaired surrogate";
    case Tracker::Break::InvalidUtf8: return "invalid UTF-8";
    case Tracker::Break::MalformedNumber: return "malformed number";
    case Tracker::Break::UnknownLiteral: return "unknown literal";
    case Tracker::Break::UnexpectedCharacter:
    case Tracker::Break::None: break;
  }
  return "unexpected character";
}

class Checker final : public nlohmann::json_sax<Library> {
 public:
  Checker(Handler& handler, Tracker& tracker) : handler_(handler), tracker_(tracker) {}

  bool null() override {
    handler_.Null();
    Valued();
    return true;
  }
  bool boolean(bool value) override {
    handler_.Boolean(value);
    Valued();
    return true;
  }
  bool number_integer(number_integer_t value) override {
    handler_.Integer(value);
    Valued();
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      handler_.Integer(static_cast<std::int64_t>(value));
    } else {
      handler_.Double(static_cast<double>(value));
    }
    Valued();
    return true;
  }
  bool number_float(number_float_t value, const string_t&) override {
    handler_.Double(value);
    Valued();
    return true;
  }
  bool string(string_t& value) override {
    handler_.String(value);
    Valued();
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
    if (twice) Fail(tracker_, tracker_.TokenStart(), "the member \"" + name + "\" is given twice");
    handler_.Key(name);
    due_ = Due::Colon;
    return true;
  }
  bool end_object() override {
    Close();
    handler_.EndObject();
    return true;
  }
  bool start_array(std::size_t) override {
    Open(false);
    handler_.StartArray();
    return true;
  }
  bool end_array() override {
    Close();
    handler_.EndArray();
    return true;
  }

  // position: the bytes the library had taken, the end counting as one. What the fault is comes
  // from the bytes and from what the grammar let come there.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& failure) override {
    constexpr int kNumberOverflow = 406;  // out_of_range.406, raised after the number
    if (failure.id == kNumberOverflow) Fail(tracker_, std::min(position, tracker_.Read()), "number out of range");
    const Tracker::Fault fault = tracker_.FaultAt(position);
    const std::size_t at = fault.atEnd ? fault.at : fault.token.start;
    const bool inObject = depth_ > 0 && objects_[depth_ - 1];
    Due due = due_;
    // A separator taken since the last event is the token before the fault.
    if (due == Due::Colon && fault.before.first == ':') due = Due::Value;
    if (due == Due::Separator && fault.before.first == ',') due = inObject ? Due::Name : Due::Value;
    switch (due) {
      case Due::End: Fail(tracker_, at, "unexpected text after the end of the document");
      case Due::Colon: Fail(tracker_, at, "expected ':'");
      case Due::Separator: Fail(tracker_, at, inObject ? "expected '}'" : "expected ']'");
      case Due::Name:
        if (fault.broken != Tracker::Break::None && fault.token.first == '"') {
          Fail(tracker_, fault.at, Describe(fault.broken));
        }
        Fail(tracker_, at, "expected a member name");
      case Due::Value: break;
    }
    if (fault.broken != Tracker::Break::None) Fail(tracker_, fault.at, Describe(fault.broken));
    Fail(tracker_, at, fault.atEnd ? "unexpected end of the document" : "unexpected character");
  }

 private:
  // The member names of an open object; kept for reuse by the next object at that depth.
  struct Names {
    std::vector<std::string> list;
    std::unordered_set<std::string> set;
  };

  // What the grammar lets come after the last event: a value (also where the end of an array is
  // allowed), a member name (or the end of the object), ':', ',' or the end of the open array
  // or object, or the end of the text.
  enum class Due { Value, Name, Colon, Separator, End };

  void Open(bool object) {
    if (depth_ >= kMaxDepth) Fail(tracker_, tracker_.TokenStart(), "nesting too deep");
    if (open_.size() <= depth_) open_.resize(depth_ + 1);
    if (objects_.size() <= depth_) objects_.resize(depth_ + 1);
    if (object) {
      open_[depth_].list.clear();
      open_[depth_].set.clear();
    }
    objects_[depth_] = object;
    ++depth_;
    due_ = object ? Due::Name : Due::Value;
  }
  void Close() {
    --depth_;
    Valued();
  }
  void Valued() { due_ = depth_ > 0 ? Due::Separator : Due::End; }

  Handler& handler_;
  Tracker& tracker_;
  std::vector<Names> open_;
  std::vector<bool> objects_;  // whether each open level is an object
  std::size_t depth_ = 0;
  Due due_ = Due::Value;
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

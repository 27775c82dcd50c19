#include "cli/json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

namespace kelvane::json {

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& [k, v] : AsObject()) {
    if (k == key) return &v;
  }
  return nullptr;
}

const char* Value::KindName() const {
  static const char* const kNames[] = {"null", "boolean", "number", "number", "string", "array", "object"};
  return kNames[v_.index()];
}

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kSearchedMembers = 32;

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value Document() {
    SkipSpace();
    Value v = Parse(0);
    SkipSpace();
    if (pos_ != s_.size()) Fail("unexpected text after the end of the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw ParseError("JSON error at line " + std::to_string(line) + ", column " +
                     std::to_string(column) + ": " + what);
  }

  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  void Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) Fail("unknown literal");
    pos_ += word.size();
  }

  Value Parse(int depth) {
    if (depth > kMaxDepth) Fail("nesting too deep");
    switch (Peek()) {
      case '{': return ParseObject(depth);
      case '[': return ParseArray(depth);
      case '"': return Value(ParseString());
      case 't': Literal("true"); return Value(true);
      case 'f': Literal("false"); return Value(false);
      case 'n': Literal("null"); return Value();
      default:
        if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) return ParseNumber();
        Fail(AtEnd() ? "unexpected end of the document" : "unexpected character");
    }
  }

  Value ParseObject(int depth) {
    Expect('{');
    Object members;
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return Value(std::move(members));
    }
    // A name given twice would leave the reader guessing which one counts. Small objects (every
    // row of an export) are searched; large ones keep a set of their names.
    std::unordered_set<std::string> names;
    for (;;) {
      SkipSpace();
      if (Peek() != '"') Fail("expected a member name");
      const std::size_t keyStart = pos_;
      std::string key = ParseString();
      bool twice = false;
      if (members.size() < kSearchedMembers) {
        for (const Member& m : members) twice = twice || m.first == key;
      } else {
        if (names.empty()) {
          for (const Member& m : members) names.insert(m.first);
        }
        twice = !names.insert(key).second;
      }
      if (twice) {
        pos_ = keyStart;
        Fail("the member \"" + key + "\" is given twice");
      }
      SkipSpace();
      Expect(':');
      SkipSpace();
      members.emplace_back(std::move(key), Parse(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}');
      return Value(std::move(members));
    }
  }

  Value ParseArray(int depth) {
    Expect('[');
    Array items;
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return Value(std::move(items));
    }
    for (;;) {
      SkipSpace();
      items.push_back(Parse(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      return Value(std::move(items));
    }
  }

  Value ParseNumber() {
    const std::size_t start = pos_;
    bool integral = true;
    if (Peek() == '-') ++pos_;
    if (Peek() == '0') {
      ++pos_;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    } else {
      Fail("malformed number");
    }
    if (Peek() == '.') {
      integral = false;
      ++pos_;
      if (!(Peek() >= '0' && Peek() <= '9')) Fail("malformed number");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!(Peek() >= '0' && Peek() <= '9')) Fail("malformed number");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    const std::string digits(s_.substr(start, pos_ - start));
    errno = 0;
    if (integral) {
      const long long v = std::strtoll(digits.c_str(), nullptr, 10);
      if (errno != ERANGE) return Value(static_cast<std::int64_t>(v));
    }
    const double d = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(d)) Fail("number out of range");
    return Value(d);
  }

  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail("truncated \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else Fail("malformed \\u escape");
    }
    return v;
  }

  static void AppendUtf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Copies one UTF-8 sequence starting at pos_, checking it is well formed.
  void CopyUtf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(s_[pos_]);
    int extra;
    unsigned cp;
    if (b0 < 0x80) {
      out += s_[pos_++];
      return;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      cp = b0 & 0x07;
    } else {
      Fail("invalid UTF-8");
    }
    if (pos_ + 1 + static_cast<std::size_t>(extra) > s_.size()) Fail("invalid UTF-8");
    for (int i = 1; i <= extra; ++i) {
      const auto b = static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]);
      if ((b & 0xC0) != 0x80) Fail("invalid UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("invalid UTF-8");
    out.append(s_.substr(pos_, 1 + static_cast<std::size_t>(extra)));
    pos_ += 1 + static_cast<std::size_t>(extra);
  }

  std::string ParseString() {
    Expect('"');
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("unterminated string");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        CopyUtf8(out);
        continue;
      }
      ++pos_;
      const char e = Peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(pos_, 2) != "\\u") Fail("unpaired surrogate");
            pos_ += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("unpaired surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("unpaired surrogate");
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          --pos_;
          Fail("unknown escape");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

void WriteValue(const Value& v, std::string& out, int depth) {
  if (v.IsNull()) {
    out += "null";
  } else if (v.IsBool()) {
    out += v.AsBool() ? "true" : "false";
  } else if (v.IsInteger()) {
    out += std::to_string(v.AsInteger());
  } else if (v.IsNumber()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
    out += buf;
  } else if (v.IsString()) {
    WriteString(v.AsString(), out);
  } else if (v.IsArray()) {
    const Array& a = v.AsArray();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += "[";
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out += ",";
      out += "\n";
      out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
      WriteValue(a[i], out, depth + 1);
    }
    out += "\n";
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += "]";
  } else {
    const Object& o = v.AsObject();
    // Objects nested in arrays stay on one line; the top level spreads over lines.
    const bool multiline = depth == 0;
    out += "{";
    for (std::size_t i = 0; i < o.size(); ++i) {
      if (i) out += multiline ? "," : ", ";
      if (multiline) {
        out += "\n";
        out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
      }
      WriteString(o[i].first, out);
      out += ": ";
      WriteValue(o[i].second, out, depth + 1);
    }
    if (multiline && !o.empty()) out += "\n";
    out += "}";
  }
}

}  // namespace

Value Parse(std::string_view text) { return Parser(text).Document(); }

void Write(const Value& value, std::string& out) { WriteValue(value, out, 0); }

void WriteString(std::string_view utf8, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace kelvane::json

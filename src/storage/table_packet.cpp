/*
 * Turns field definitions and rows into a little-endian binary packet and back. Reading goes once
 * from front to back through header, field descriptors, table properties and rows, and notes how
 * each field is stored so that the rows can be decoded. Writing measures first and fills second:
 * the size functions check the input and give exact byte counts, then PacketWriter fills the space
 * without bounds checks, so both must agree byte for byte. A packet is built whole in a string or
 * handed on in pieces. Texts are Windows-1252 in the packet and UTF-8 in memory.
 */
#include "storage/table_packet.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {
namespace {

constexpr std::uint8_t kMagic[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kHeaderLength = 24;
constexpr std::uint32_t kFlagsWithRows = 1;
constexpr std::uint32_t kFlagsWithLength = 3;

// Kind codes. Bit 0x40 marks a variable-size kind (length prefix, then bytes); bit 0x80 an
// array (32-bit element count, then the elements in the base kind's encoding).
constexpr std::uint16_t kKindInt = 0x01;
constexpr std::uint16_t kKindUInt = 0x02;
constexpr std::uint16_t kKindDate = 0x06;
constexpr std::uint16_t kKindString = 0x49;
constexpr std::uint16_t kKindBlob = 0x4B;
constexpr std::uint16_t kVariable = 0x40;
constexpr std::uint16_t kArray = 0x80;

constexpr std::uint16_t kAttrRequired = 4;

constexpr std::string_view kWidth = "WIDTH";
constexpr std::string_view kSubtype = "SUBTYPE";
// The SUBTYPE value of a memo, with its terminating zero.
constexpr std::string_view kTextSubtype{"Text\0", 5};

// ---------------------------------------------------------------------------------------
// Reading

// How the values of one field are stored in a row.
enum class ValueCoding : std::uint8_t { Int16, Int32, Text };

struct FieldCoding {
  ValueCoding coding;
  std::uint8_t prefix;  // size of the length prefix of a text value (1, 2 or 4)
};

// ASCII bytes are the same in Windows-1252 and UTF-8, so a text that passes needs no conversion in
// either direction.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converted text bytes, overwritten when they go: they are a vault's secrets.
struct ScratchText {
  std::string text;
  ~ScratchText() { WipeText(text); }
};

// Field names come from the packet; keep error messages printable.
std::string Printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// A cursor, pos_, moves from begin_ to end_, and each read checks the bytes left before it moves.
// An object serves for one Read: neither the cursor nor codings_ is reset.
class PacketReader {
 public:
  // With texts, long texts are held there; without, each value owns its bytes.
  PacketReader(std::span<const std::uint8_t> bytes, TextArena* texts)
      : begin_(bytes.data()), pos_(bytes.data()), end_(bytes.data() + bytes.size()), texts_(texts) {}

  void Read(FieldDefs& fields, std::vector<Row>& rows) {
    ReadHeader();
    fields.reserve(field_count_);
    codings_.reserve(field_count_);
    for (std::uint32_t i = 0; i < field_count_; ++i) ReadField(i, fields);

    const std::uint16_t table_properties = U16("the table property count");
    for (std::uint32_t i = 0; i < table_properties; ++i) {
      SkipProperty("table property " + std::to_string(i + 1));
    }

    ReadRows(rows);
  }

 private:
  // The offset is where the cursor stands, so code that has already read a bad value steps back
  // before it calls this.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EDatabaseError("Damaged table packet: " + what + " at offset " +
                         std::to_string(pos_ - begin_));
  }

  void Need(std::size_t count, const char* what) {
    // Compares with the bytes left instead of adding count to pos_, since a huge count from the
    // packet could carry the pointer past its range.
    if (static_cast<std::size_t>(end_ - pos_) < count) Fail(std::string(what) + " runs past the end");
  }
  void Need(std::size_t count, const std::string& what) { Need(count, what.c_str()); }

  std::uint8_t U8(const char* what) {
    Need(1, what);
    return *pos_++;
  }
  std::uint16_t U16(const char* what) {
    Need(2, what);
    const std::uint16_t v = static_cast<std::uint16_t>(pos_[0] | (pos_[1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32(const char* what) {
    Need(4, what);
    const std::uint32_t v = static_cast<std::uint32_t>(pos_[0]) |
                            (static_cast<std::uint32_t>(pos_[1]) << 8) |
                            (static_cast<std::uint32_t>(pos_[2]) << 16) |
                            (static_cast<std::uint32_t>(pos_[3]) << 24);
    pos_ += 4;
    return v;
  }
  // The view points into the packet itself and lasts only as long as the caller's bytes.
  std::string_view Bytes(std::size_t count, const char* what) {
    Need(count, what);
    std::string_view v(reinterpret_cast<const char*>(pos_), count);
    pos_ += count;
    return v;
  }
  // An unsigned number of 1, 2 or 4 bytes, as used by length prefixes.
  std::uint32_t Prefix(std::uint16_t size, const char* what) {
    switch (size) {
      case 1: return U8(what);
      case 2: return U16(what);
      case 4: return U32(what);
      default: Fail(std::string(what) + " has a length prefix of " + std::to_string(size) + " bytes");
    }
  }

  // The fields add up to the 24 bytes checked at the start: magic 4, version 4, header length 4,
  // field count 2, row count 4, flags 4, length word 2.
  void ReadHeader() {
    Need(kHeaderLength, "the header");
    if (std::memcmp(pos_, kMagic, sizeof kMagic) != 0) Fail("wrong magic number");
    pos_ += 4;
    U32("the format version");  // only version 1 exists; nothing depends on it
    if (const std::uint32_t length = U32("the header length"); length != kHeaderLength) {
      // Back to the start of the number, so that the message gives its offset.
      pos_ -= 4;
      Fail("header length " + std::to_string(length) + " instead of 24");
    }
    field_count_ = U16("the field count");
    const auto rows = static_cast<std::int32_t>(U32("the row count"));
    if (rows < 0) {
      pos_ -= 4;
      Fail("negative row count " + std::to_string(rows));
    }
    row_count_ = static_cast<std::uint32_t>(rows);
    // Flags and length word come in two forms that mean nothing to a reader.
    U32("the packet flags");
    U16("the packet length word");
    if (field_count_ == 0) Fail("a table without fields");
  }

  // Skips one property value of any kind.
  void SkipValue(std::uint16_t size, std::uint16_t kind, const std::string& what) {
    // For example, kind 0x82 with size 2 and a count of 3 skips 6 bytes after the count; kind 0xC9
    // with size 1 reads a one-byte length before each element.
    if (kind & kArray) {
      const std::uint32_t count = U32("an array length");
      if (!(kind & kVariable)) {
        // Fixed-size elements are skipped at once: a huge count of empty elements costs nothing.
        Need(std::uint64_t{count} * size, what);
        pos_ += std::uint64_t{count} * size;
        return;
      }
      // Each element takes at least its length prefix, so a count that is too high fails at the
      // packet's end instead of running on.
      for (std::uint32_t i = 0; i < count; ++i) SkipElement(size, kind, what);
    } else {
      SkipElement(size, kind, what);
    }
  }
  void SkipElement(std::uint16_t size, std::uint16_t kind, const std::string& what) {
    // For a fixed-size kind, size is the length of the value; for a variable one it is the width
    // of the length prefix, and the true length comes from the packet.
    std::size_t count = size;
    if (kind & kVariable) count = Prefix(size, what.c_str());
    Need(count, what);
    pos_ += count;
  }

  void SkipProperty(const std::string& what) {
    const std::uint8_t name_length = U8(what.c_str());
    Bytes(name_length, what.c_str());
    const std::uint16_t size = U16(what.c_str());
    const std::uint16_t kind = U16(what.c_str());
    SkipValue(size, kind, what);
  }

  // Reads an integer property value of 1, 2 or 4 bytes (signed for kind 0x01).
  std::optional<std::int64_t> IntegerValue(std::uint16_t size, std::uint16_t kind, const char* what) {
    if ((kind != kKindInt && kind != kKindUInt) || (size != 1 && size != 2 && size != 4)) {
      return std::nullopt;
    }
    // Nothing is consumed when the kind or size is refused above; the caller then fails, so the
    // cursor need not be moved on.
    const std::uint32_t raw = Prefix(size, what);
    if (kind == kKindUInt) return raw;
    // The cast to the value's own width extends the sign: a single byte 0xFF is -1 for kind 0x01
    // but 255 for kind 0x02.
    switch (size) {
      case 1: return static_cast<std::int8_t>(raw);
      case 2: return static_cast<std::int16_t>(raw);
      default: return static_cast<std::int32_t>(raw);
    }
  }

  // Reads the name, size, kind, attributes and properties before it decides the type, because a
  // blob counts as a memo only when its SUBTYPE property says so. Appends one entry each to fields
  // and codings_, which keeps their indexes equal.
  void ReadField(std::uint32_t index, FieldDefs& fields) {
    const std::string where = "field descriptor " + std::to_string(index + 1);
    const char* w = where.c_str();
    FieldDef def;
    // The length byte is read as an argument, so the cursor already stands on the name when Bytes
    // takes it.
    def.name = std::string(Bytes(U8(w), w));
    const std::uint16_t size = U16(w);
    const std::uint16_t kind = U16(w);
    const std::uint16_t attributes = U16(w);
    def.required = (attributes & kAttrRequired) != 0;
    const std::uint16_t property_count = U16(w);

    std::optional<std::int64_t> width;
    bool text_subtype = false;
    const std::string field = "field " + std::to_string(index + 1) + " \"" + Printable(def.name) + "\"";
    for (std::uint32_t p = 0; p < property_count; ++p) {
      const std::string pw = "property " + std::to_string(p + 1) + " of " + field;
      const char* pwc = pw.c_str();
      const std::string_view name = Bytes(U8(pwc), pwc);
      const std::uint16_t psize = U16(pwc);
      const std::uint16_t pkind = U16(pwc);
      // Properties may come in any order; when one is repeated, the last counts. Unknown ones are
      // skipped, as is a SUBTYPE that is not a string.
      if (name == kWidth) {
        width = IntegerValue(psize, pkind, pwc);
        if (!width) Fail("WIDTH of " + field + " is not an integer");
        if (*width < 0) Fail("negative WIDTH of " + field);
      } else if (name == kSubtype && pkind == kKindString) {
        const std::uint32_t n = Prefix(psize, pwc);
        // The comparison takes in the terminating zero, so the four letters alone do not make a
        // memo.
        text_subtype = Bytes(n, pwc) == kTextSubtype;
      } else {
        SkipValue(psize, pkind, pw);
      }
    }

    FieldCoding coding{};
    if (kind == kKindInt && (size == 4 || size == 2)) {
      // A 16-bit integer widens losslessly; it is written back as 32 bits.
      def.type = FieldType::ftInteger;
      coding.coding = size == 4 ? ValueCoding::Int32 : ValueCoding::Int16;
    } else if (kind == kKindDate && size == 4) {
      def.type = FieldType::ftDate;
      coding.coding = ValueCoding::Int32;
    } else if (kind == kKindString || (kind == kKindBlob && text_subtype)) {
      // ReadValue relies on this check: it takes the prefix width from codings_ without testing it
      // again.
      if (size != 1 && size != 2 && size != 4) {
        Fail(field + " has a length prefix of " + std::to_string(size) + " bytes");
      }
      def.type = kind == kKindString ? FieldType::ftString : FieldType::ftMemo;
      // A memo may lack WIDTH and then keeps the size a new FieldDef has.
      if (def.type == FieldType::ftString && !width) Fail("text " + field + " has no WIDTH");
      coding = {ValueCoding::Text, static_cast<std::uint8_t>(size)};
    } else {
      Fail("unsupported field kind 0x" + Hex(kind) + " (value length " + std::to_string(size) +
           ") of " + field);
    }
    // Integers and dates have no size, whatever properties they carry.
    if (width && coding.coding == ValueCoding::Text) {
      // The width can come from a 32-bit unsigned property and so exceed an int. It is only
      // recorded: the texts in the rows are not measured against it.
      if (*width > std::numeric_limits<int>::max()) Fail("WIDTH of " + field + " is too large");
      def.size = static_cast<int>(*width);
    }
    fields.push_back(std::move(def));
    codings_.push_back(coding);
  }

  static std::string Hex(std::uint16_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
    return s;
  }

  void ReadRows(std::vector<Row>& rows) {
    // Two flag bits per field, rounded up to whole bytes: 5 fields need 10 bits, thus 2 bytes.
    const std::size_t flag_bytes = (2 * std::size_t{field_count_} + 7) / 8;
    // Every row takes at least its status and flag bytes, which bounds a lying row count.
    const std::size_t remaining = static_cast<std::size_t>(end_ - pos_);
    rows.reserve(std::min<std::size_t>(row_count_, remaining / (1 + flag_bytes)));
    const std::size_t fields = codings_.size();
    for (std::uint32_t r = 0; r < row_count_; ++r) {
      // Status and flags are checked in one step, so the reads of both below need no check of
      // their own.
      if (static_cast<std::size_t>(end_ - pos_) < 1 + flag_bytes) {
        Fail("row " + std::to_string(r + 1) + " runs past the end");
      }
      if (const std::uint8_t status = *pos_; status != 0) {
        Fail("row " + std::to_string(r + 1) + " has status " + std::to_string(status) +
             " (only plain rows are supported)");
      }
      const std::uint8_t* flags = pos_ + 1;
      pos_ += 1 + flag_bytes;
      Row& row = rows.emplace_back(fields);
      for (std::size_t f = 0; f < fields; ++f) {
        // Four fields share a byte, the lowest bits first: field index 5 is in flags[1], bits 2
        // and 3. The value 0 means that a value follows, 1 that it is null; 2 and 3 are refused.
        const unsigned null_flag = (flags[f / 4] >> (2 * (f % 4))) & 3u;
        // A null field takes no bytes among the values, so the cursor stays and the entry remains
        // as the new row made it.
        if (null_flag == 1) continue;
        if (null_flag != 0) {
          Fail("row " + std::to_string(r + 1) + " has null flag " + std::to_string(null_flag) +
               " for field " + std::to_string(f + 1));
        }
        row[f] = ReadValue(codings_[f], r, f);
      }
    }
  }

  FieldValue ReadValue(FieldCoding coding, std::uint32_t r, std::size_t f) {
    // Each case tests what is left before it moves the cursor. A break leads to the failure at the
    // end, whose offset is therefore the start of the value.
    const std::size_t left = static_cast<std::size_t>(end_ - pos_);
    switch (coding.coding) {
      case ValueCoding::Int32:
        if (left < 4) break;
        pos_ += 4;
        return FieldValue::Integer(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(pos_[-4]) | (static_cast<std::uint32_t>(pos_[-3]) << 8) |
            (static_cast<std::uint32_t>(pos_[-2]) << 16) |
            (static_cast<std::uint32_t>(pos_[-1]) << 24)));
      case ValueCoding::Int16:
        if (left < 2) break;
        pos_ += 2;
        // The cast to 16 bits carries the sign into the integer: bytes FE FF give -2.
        return FieldValue::Integer(static_cast<std::int16_t>(pos_[-2] | (pos_[-1] << 8)));
      case ValueCoding::Text: {
        if (left < coding.prefix) break;
        std::uint32_t n = pos_[0];
        // The prefix is little-endian and put together as far as it goes: with two bytes, 2C 01 is
        // a length of 300.
        if (coding.prefix >= 2) n |= static_cast<std::uint32_t>(pos_[1]) << 8;
        if (coding.prefix == 4) {
          n |= (static_cast<std::uint32_t>(pos_[2]) << 16) | (static_cast<std::uint32_t>(pos_[3]) << 24);
        }
        // The prefix is already known to fit, so the subtraction cannot wrap; adding n to the
        // prefix width could, where size_t has 32 bits.
        if (left - coding.prefix < n) break;
        const std::string_view text(reinterpret_cast<const char*>(pos_ + coding.prefix), n);
        pos_ += coding.prefix + n;
        if (IsAscii(text)) return texts_ != nullptr ? texts_->Text(text) : FieldValue::Text(text);
        // The one place where the old formats' Windows-1252 texts become UTF-8.
        std::string utf8 = Cp1252ToUtf8(text);
        FieldValue value = texts_ != nullptr ? texts_->Text(utf8) : FieldValue::Text(utf8);
        // The converted text is a secret in an ordinary string, so it is wiped as soon as the
        // value has been made from it.
        WipeText(utf8);
        return value;
      }
    }
    Fail("value of field " + std::to_string(f + 1) + " in row " + std::to_string(r + 1) +
         " runs past the end");
  }

  const std::uint8_t* const begin_;
  const std::uint8_t* pos_;
  const std::uint8_t* const end_;
  std::uint32_t field_count_ = 0;
  std::uint32_t row_count_ = 0;
  // One entry per field in packet order; ReadRows takes the number of values in a row from its
  // size.
  std::vector<FieldCoding> codings_;
  TextArena* const texts_;
};

// ---------------------------------------------------------------------------------------
// Writing

[[noreturn]] void WriteFail(const std::string& what) {
  throw EDatabaseError("Cannot write table packet: " + what);
}

// Texts of fields up to 255 wide carry a one-byte length, wider ones a two-byte length.
std::uint16_t TextPrefix(const FieldDef& def) { return def.size > 255 ? 2 : 1; }

// Must match Descriptor byte for byte. The 8 are four 16-bit words: size, kind, attributes and
// property count. A property takes a length byte, its name, 4 bytes of size and kind, and its
// value, so WIDTH costs 1 + 5 + 4 + 2 = 12. A string field named "ID" takes 1 + 2 + 8 + 12 = 23
// bytes.
std::size_t DescriptorSize(const FieldDef& def) {
  std::size_t size = 1 + def.name.size() + 8;
  if (def.type == FieldType::ftString) size += 1 + kWidth.size() + 4 + 2;
  if (def.type == FieldType::ftMemo) {
    size += 1 + kSubtype.size() + 4 + 2 + kTextSubtype.size();
    size += 1 + kWidth.size() + 4 + 2;
  }
  return size;
}

// The limits are those of the places the numbers go to: 16 bits for the field count and the width,
// one byte for a name's length. The writer casts to these sizes without looking, so a larger
// number would be cut silently.
void CheckFields(const FieldDefs& fields) {
  if (fields.empty() || fields.size() > 0xFFFF) {
    WriteFail("a table needs 1 to 65535 fields, not " + std::to_string(fields.size()));
  }
  for (const FieldDef& def : fields) {
    if (def.name.size() > 255) WriteFail("field name longer than 255 bytes");
    const bool sized = def.type == FieldType::ftString || def.type == FieldType::ftMemo;
    if (sized && (def.size < 0 || def.size > 0xFFFF)) {
      WriteFail("field \"" + Printable(def.name) + "\" has width " + std::to_string(def.size));
    }
  }
}

// The Windows-1252 bytes a text value is written as: a character the code page lacks as
// "{U+XXXX}", a text field cut to its width. Saves that must lose nothing check first
// (OldFormatLosses, vault_file.h). scratch holds the converted bytes of a non-ASCII text.
std::string_view PacketText(const FieldDef& def, const FieldValue& v, ScratchText& scratch) {
  std::string_view text = v.AsText();
  if (!IsAscii(text)) {
    // The count of replaced characters is required by the call but not used here.
    std::size_t unencodable = 0;
    std::optional<std::string> bytes = Utf8ToCp1252Escaped(text, unencodable);
    if (!bytes) WriteFail("field \"" + Printable(def.name) + "\" holds a text that is not UTF-8");
    scratch.text = std::move(*bytes);
    // A moved-from string may still hold a short text in its own buffer, so it is wiped too.
    WipeText(*bytes);
    // From here the view points into scratch, which must outlive the caller's use of it.
    text = scratch.text;
  }
  // The cut comes after the conversion, so the width counts Windows-1252 bytes: at width 1 an "é"
  // stays whole, though it has two bytes in UTF-8. An escape can be cut in the middle.
  if (def.type == FieldType::ftString) text = text.substr(0, static_cast<std::size_t>(def.size));
  return text;
}

// Measures through the same PacketText that Value writes from, so cuts and escapes give equal
// lengths in both. It also checks that a value's kind suits its field, which Value does not do
// again. A null takes no bytes, as its flag says it all.
std::size_t ValueSize(const FieldDef& def, const FieldValue& v, std::size_t row, std::size_t field) {
  if (v.IsNull()) return 0;
  ScratchText scratch;
  switch (def.type) {
    case FieldType::ftInteger:
    case FieldType::ftDate:
      // A value of the wrong kind leaves the switch and reaches the failure at the end.
      if (!v.IsInteger()) break;
      return 4;
    case FieldType::ftString:
      if (!v.IsText()) break;
      return TextPrefix(def) + PacketText(def, v, scratch).size();
    case FieldType::ftMemo: {
      if (!v.IsText()) break;
      const std::size_t size = PacketText(def, v, scratch).size();
      // A memo's length is stored in 32 bits.
      if (size > 0xFFFFFFFFu) WriteFail("memo longer than 4 GB");
      return 4 + size;
    }
  }
  WriteFail("row " + std::to_string(row + 1) + " holds a value of the wrong kind in field " +
            std::to_string(field + 1) + " \"" + Printable(def.name) + "\"");
}

// Holds just a write position and no end: the caller provides a buffer of exactly the size that
// HeadSize or RowSize gives.
class PacketWriter {
 public:
  explicit PacketWriter(char* out) : p_(reinterpret_cast<unsigned char*>(out)) {}

  void U8(std::uint8_t v) { *p_++ = v; }
  void U16(std::uint16_t v) {
    p_[0] = static_cast<unsigned char>(v);
    p_[1] = static_cast<unsigned char>(v >> 8);
    p_ += 2;
  }
  void U32(std::uint32_t v) {
    p_[0] = static_cast<unsigned char>(v);
    p_[1] = static_cast<unsigned char>(v >> 8);
    p_[2] = static_cast<unsigned char>(v >> 16);
    p_[3] = static_cast<unsigned char>(v >> 24);
    p_ += 4;
  }
  void Raw(std::string_view bytes) {
    // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(p_, bytes.data(), bytes.size());
    p_ += bytes.size();
  }
  void ShortName(std::string_view name) {
    U8(static_cast<std::uint8_t>(name.size()));
    Raw(name);
  }
  // A whole WIDTH property as a 2-byte unsigned number; CheckFields has limited the width to
  // 65,535.
  void Width(int width) {
    ShortName(kWidth);
    U16(2);
    U16(kKindUInt);
    U16(static_cast<std::uint16_t>(width));
  }

  void Descriptor(const FieldDef& def) {
    ShortName(def.name);
    const std::uint16_t attributes = def.required ? kAttrRequired : 0;
    switch (def.type) {
      case FieldType::ftInteger:
      case FieldType::ftDate:
        // The first word is the value's length for integers and dates, but the width of the length
        // prefix for strings and memos.
        U16(4);
        U16(def.type == FieldType::ftInteger ? kKindInt : kKindDate);
        U16(attributes);
        U16(0);
        break;
      case FieldType::ftString:
        U16(TextPrefix(def));
        U16(kKindString);
        U16(attributes);
        U16(1);
        Width(def.size);
        break;
      case FieldType::ftMemo:
        U16(4);
        U16(kKindBlob);
        U16(attributes);
        U16(2);
        ShortName(kSubtype);
        // SUBTYPE is itself a string, so this is the width of its length prefix, and the length
        // follows after the kind.
        U16(2);
        U16(kKindString);
        U16(static_cast<std::uint16_t>(kTextSubtype.size()));
        Raw(kTextSubtype);
        Width(def.size);
        break;
    }
  }

  // Called for values that are not null and that ValueSize has accepted, so the kinds are not
  // tested here.
  void Value(const FieldDef& def, const FieldValue& v) {
    switch (def.type) {
      case FieldType::ftInteger:
      case FieldType::ftDate:
        U32(static_cast<std::uint32_t>(v.AsInteger()));
        break;
      case FieldType::ftString: {
        ScratchText scratch;
        const std::string_view text = PacketText(def, v, scratch);
        // The text is already cut to the field's width, so with a width up to 255 its length fits
        // the single byte.
        if (TextPrefix(def) == 1) {
          U8(static_cast<std::uint8_t>(text.size()));
        } else {
          U16(static_cast<std::uint16_t>(text.size()));
        }
        Raw(text);
        break;
      }
      case FieldType::ftMemo: {
        ScratchText scratch;
        const std::string_view text = PacketText(def, v, scratch);
        U32(static_cast<std::uint32_t>(text.size()));
        Raw(text);
        break;
      }
    }
  }

 private:
  unsigned char* p_;
};

}  // namespace

// Looks at the first four bytes only, so a true result says nothing about the rest; shorter input
// gives false.
bool StartsWithPacketMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

TablePacket ReadTablePacket(std::span<const std::uint8_t> bytes) {
  TablePacket packet;
  PacketReader(bytes, nullptr).Read(packet.fields, packet.rows);
  return packet;
}

// Appends to fields and rows without clearing them. When the packet is damaged, whatever was read
// before the failure stays in both.
void ReadTablePacket(std::span<const std::uint8_t> bytes, FieldDefs& fields, std::vector<Row>& rows,
                     TextArena& texts) {
  PacketReader(bytes, &texts).Read(fields, rows);
}

namespace {

// The same rounding as in ReadRows; the two must change together.
std::size_t FlagBytes(const FieldDefs& fields) { return (2 * fields.size() + 7) / 8; }

std::size_t RowSize(const FieldDefs& fields, const Row& row, std::size_t r) {
  std::size_t size = 1 + FlagBytes(fields);
  // Reads one value per field, so the row must have at least as many values as there are fields.
  for (std::size_t f = 0; f < fields.size(); ++f) size += ValueSize(fields[f], row[f], r, f);
  return size;
}

std::size_t HeadSize(const FieldDefs& fields) {
  // The 2 are the count of table properties that ends the head.
  std::size_t size = kHeaderLength + 2;
  for (const FieldDef& def : fields) size += DescriptorSize(def);
  return size;
}

// The header, the field descriptors and the (empty) table properties.
void WriteHead(PacketWriter& w, const FieldDefs& fields, std::size_t rows, std::size_t total) {
  w.Raw(std::string_view(reinterpret_cast<const char*>(kMagic), sizeof kMagic));
  w.U32(kVersion);
  w.U32(kHeaderLength);
  w.U16(static_cast<std::uint16_t>(fields.size()));
  w.U32(static_cast<std::uint32_t>(rows));
  // Only a packet without rows carries its length, and only if that fits the 16-bit word;
  // otherwise the word is zero and the flags say so.
  if (rows == 0 && total <= 0xFFFF) {
    w.U32(kFlagsWithLength);
    w.U16(static_cast<std::uint16_t>(total));
  } else {
    w.U32(kFlagsWithRows);
    w.U16(0);
  }
  for (const FieldDef& def : fields) w.Descriptor(def);
  w.U16(0);  // no table properties
}

void WriteRow(PacketWriter& w, const FieldDefs& fields, const Row& row, std::vector<std::uint8_t>& flags) {
  // One buffer serves all rows, so the null bits of the row before must go first.
  std::fill(flags.begin(), flags.end(), std::uint8_t{0});
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // The reverse of the test in ReadRows: a null at field index 5 sets flags[1] to 4, the value 1
    // in that field's two bits.
    if (row[f].IsNull()) flags[f / 4] |= static_cast<std::uint8_t>(1u << (2 * (f % 4)));
  }
  w.U8(0);
  w.Raw(std::string_view(reinterpret_cast<const char*>(flags.data()), flags.size()));
  // Values follow in field order without gaps for nulls; the reader finds them by the flags.
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (!row[f].IsNull()) w.Value(fields[f], row[f]);
  }
}

}  // namespace

// Checks the fields, the row count and each value while it adds up the size, so bad input throws
// before a packet byte is written.
std::size_t TablePacketSize(const FieldDefs& fields, const std::vector<const Row*>& rows) {
  CheckFields(fields);
  // The reader takes the row count as a signed 32-bit number and refuses a negative one.
  if (rows.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    WriteFail("too many rows");
  }
  std::size_t total = HeadSize(fields);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = *rows[r];
    // A row may go on past the fields written: the vault's format-2 fields follow them.
    if (row.size() < fields.size()) {
      WriteFail("row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) +
                " values for " + std::to_string(fields.size()) + " fields");
    }
    total += RowSize(fields, row, r);
  }
  return total;
}

void AppendTablePacket(std::string& out, const FieldDefs& fields,
                       const std::vector<const Row*>& rows) {
  // Measure first so the packet is written in place without reallocation.
  const std::size_t total = TablePacketSize(fields, rows);
  // The packet goes behind what out already holds. If measuring throws, out is still unchanged.
  const std::size_t start = out.size();
  out.resize(start + total);
  PacketWriter w(out.data() + start);
  WriteHead(w, fields, rows.size(), total);
  std::vector<std::uint8_t> flags(FlagBytes(fields));
  for (const Row* row : rows) WriteRow(w, fields, *row, flags);
}

void WriteTablePacket(const FieldDefs& fields, const std::vector<const Row*>& rows, std::size_t total,
                      std::size_t piece, const std::function<void(const char*, std::size_t)>& write) {
  // With a piece of zero the loop in drain would hand on nothing and never end.
  piece = std::max<std::size_t>(piece, 1);
  // The rows' secrets pass through here in the clear: every block it had is wiped as it goes.
  std::vector<char, WipingAllocator<char>> buffer;
  // After a drain less than one piece remains, so a row of up to one piece fits without a new
  // block.
  buffer.reserve(2 * piece);
  // Hands on whole pieces; with all, the rest too.
  const auto drain = [&](bool all) {
    std::size_t at = 0;
    // With a piece of 4 and 10 bytes held, two pieces go out and 2 bytes wait for the next row;
    // with all, those 2 go out as well.
    while (buffer.size() - at >= piece || (all && at < buffer.size())) {
      const std::size_t n = std::min(piece, buffer.size() - at);
      write(buffer.data() + at, n);
      at += n;
    }
    // The remainder moves to the front, so the next row is appended right behind it.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  };
  buffer.resize(HeadSize(fields));
  PacketWriter head(buffer.data());
  // Here total matters only when there are no rows, since WriteHead otherwise stores zero for the
  // length.
  WriteHead(head, fields, rows.size(), total);
  std::vector<std::uint8_t> flags(FlagBytes(fields));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t at = buffer.size();
    // Each row is measured just before it is written, which also checks its values; pieces handed
    // on earlier are not taken back if this throws.
    buffer.resize(at + RowSize(fields, *rows[r], r));
    // A new writer for each row, because the resize may have moved the buffer and the drain shifts
    // its contents.
    PacketWriter w(buffer.data() + at);
    WriteRow(w, fields, *rows[r], flags);
    if (buffer.size() >= piece) drain(false);
  }
  // Also hands on the head of a table without rows, which no drain in the loop has touched.
  drain(true);
}

std::string WriteTablePacket(const FieldDefs& fields, const std::vector<const Row*>& rows) {
  std::string out;
  AppendTablePacket(out, fields, rows);
  return out;
}

}  // namespace kelvane

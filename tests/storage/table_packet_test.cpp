/*
 * Checks the binary form of a table against bytes set down by hand, then the writer and the reader
 * against each other. Field definitions and rows go in, a packet comes out, and reading it must
 * give the same table back, whether the packet is handled whole, in pieces or with its texts in an
 * arena. Layouts the writer does not produce come from a small builder, and damaged ones from
 * patching or cutting good packets. The shared category packet puts its first row at offset 84,
 * which the patches rely on.
 */
#include "storage/table_packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

// ---------------------------------------------------------------------------------------
// Helpers

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  // The span borrows the string's bytes and copies nothing. A temporary argument lives until the
  // end of the full expression, so a read wrapped around a write works, but a span kept in a
  // variable needs a named string behind it.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Taking int lets callers write values above 0x7F without a narrowing error, and appending one at
// a time keeps the zero bytes at which a C string would end.
std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The pointers lead into the given vector, so it must neither grow nor go away while they are in
// use.
std::vector<const Row*> Pointers(const std::vector<Row>& rows) {
  std::vector<const Row*> out;
  for (const Row& r : rows) out.push_back(&r);
  return out;
}

FieldValue I(std::int32_t v) { return FieldValue::Integer(v); }
FieldValue T(std::string v) { return FieldValue::Text(std::move(v)); }
// A default-constructed value is null, so Row(10) is a row of ten nulls.
const FieldValue kNull;

// Builds packets by hand, for layouts the writer never produces.
struct PacketBuilder {
  std::string bytes;

  PacketBuilder& U8(int v) { bytes += static_cast<char>(v); return *this; }
  // Low byte first: 0x0149 becomes 49 01.
  PacketBuilder& U16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  // The low half goes first too, so 0x40000000 becomes 00 00 00 40.
  PacketBuilder& U32(std::uint32_t v) { return U16(static_cast<int>(v & 0xFFFF)).U16(static_cast<int>(v >> 16)); }
  PacketBuilder& Raw(std::string_view s) { bytes += s; return *this; }
  // One length byte and no terminator. A name of more than 255 bytes would lose the upper bits of
  // its length.
  PacketBuilder& Name(std::string_view s) { return U8(static_cast<int>(s.size())).Raw(s); }

  PacketBuilder& Header(int fields, std::int32_t rows, std::uint32_t flags = 1, int length = 0) {
    // The fixed 24 bytes: magic at 0, header length at 8, field count at 12, row count at 14,
    // flags at 18 and the length word at 22. The patches further down use these offsets.
    return Raw(Hex({0x96, 0x19, 0xE0, 0xBD})).U32(1).U32(24).U16(fields)
        .U32(static_cast<std::uint32_t>(rows)).U32(flags).U16(length);
  }
  // Descriptor head; properties follow with the Width/Subtype/property helpers.
  PacketBuilder& Field(std::string_view name, int size, int kind, int attributes = 0, int properties = 0) {
    // Only the number of properties is written here. The caller appends that many, and after the
    // last field the 16-bit count of table properties; otherwise the reader takes the bytes that
    // follow for something else.
    return Name(name).U16(size).U16(kind).U16(attributes).U16(properties);
  }
  // A fixed property: size and kind, then a value of exactly that size, here two bytes.
  PacketBuilder& Width(int width) { return Name("WIDTH").U16(2).U16(0x02).U16(width); }
  // The size 2 is that of the length prefix, and the length 5 counts the closing zero. The
  // explicit count keeps this zero, which a conversion from the plain literal would drop.
  PacketBuilder& TextSubtype() { return Name("SUBTYPE").U16(2).U16(0x49).U16(5).Raw(std::string("Text\0", 5)); }
};

FieldDefs CategoryFields() {
  return {{"ID", FieldType::ftInteger, 0}, {"Description", FieldType::ftString, 60},
          {"Parent", FieldType::ftInteger, 0}};
}

// Ten fields take three flag bytes in a row, the third of them half used.
FieldDefs PasswordFields() {
  return {{"Description", FieldType::ftString, 60}, {"Password", FieldType::ftString, 60},
          {"CustomerID", FieldType::ftString, 15},  {"LastAccessed", FieldType::ftDate, 0},
          {"URL", FieldType::ftString, 120},        {"User1", FieldType::ftString, 60},
          {"User2", FieldType::ftString, 60},       {"Account", FieldType::ftString, 60},
          {"Category", FieldType::ftInteger, 0},    {"Notes", FieldType::ftMemo, 30}};
}

FieldDefs CardFields() {
  return {{"Number", FieldType::ftString, 25},      {"Expiration", FieldType::ftString, 12},
          {"Description", FieldType::ftString, 30}, {"CustSvcPhone", FieldType::ftString, 15},
          {"User1", FieldType::ftString, 20},       {"User2", FieldType::ftString, 20},
          {"Notes", FieldType::ftMemo, 10},         {"Pin", FieldType::ftString, 12},
          {"Category", FieldType::ftInteger, 0}};
}

// The empty category table, byte for byte.
const std::string kEmptyCategoryPacket = Hex({
    0x96, 0x19, 0xE0, 0xBD, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x54, 0x00,
    0x02, 0x49, 0x44, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x0B, 0x44, 0x65, 0x73, 0x63, 0x72, 0x69, 0x70, 0x74, 0x69, 0x6F, 0x6E,
    0x01, 0x00, 0x49, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x05, 0x57, 0x49, 0x44, 0x54, 0x48, 0x02, 0x00, 0x02, 0x00, 0x3C, 0x00,
    0x06, 0x50, 0x61, 0x72, 0x65, 0x6E, 0x74, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00});
// Status 0, flag byte 0, ID 2, length 3 with "Web", Parent 0: 14 bytes in all.
const std::string kWebRow = Hex({0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x57, 0x65, 0x62,
                                 0x00, 0x00, 0x00, 0x00});
// Description is field 1, so its null flag is 1 << 2 = 0x04. A null takes up no bytes, not even a
// length, and Parent follows ID directly.
const std::string kNullDescriptionRow = Hex({0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// The empty category packet turned into one with `rows` rows: flags 1, length word 0.
std::string CategoryPacketWithRows(std::uint8_t rows, const std::string& row_bytes) {
  std::string p = kEmptyCategoryPacket;
  // Offsets 14, 18 and 22 are the low bytes of row count, flags and length word. Their upper bytes
  // are zero already, so one byte each is enough for up to 255 rows.
  p[14] = static_cast<char>(rows);
  p[18] = 1;
  p[22] = 0;
  return p + row_bytes;
}

// ---------------------------------------------------------------------------------------
// The category table's layout, byte for byte

TEST(TablePacketLayout, EmptyCategoryTableIsThe84ByteExample) {
  // 24 bytes of header, 11 for ID, 32 for Description with its WIDTH, 15 for Parent and 2 for the
  // count of table properties make 84.
  const std::string packet = WriteTablePacket(CategoryFields(), {});
  ASSERT_EQ(packet.size(), 84u);
  EXPECT_EQ(packet, kEmptyCategoryPacket);

  const TablePacket read = ReadTablePacket(AsBytes(packet));
  EXPECT_EQ(read.fields, CategoryFields());
  EXPECT_TRUE(read.rows.empty());
}

// The writer's header depends on whether there are rows: without them the flags are 3 and the
// length word is 84, with them 1 and 0.
TEST(TablePacketLayout, RowsFollowAHeaderWithFlags1AndLengthWord0) {
  const Row web{I(2), T("Web"), I(0)};
  const Row no_description{I(2), kNull, I(0)};
  EXPECT_EQ(WriteTablePacket(CategoryFields(), {&web}), CategoryPacketWithRows(1, kWebRow));
  EXPECT_EQ(WriteTablePacket(CategoryFields(), {&no_description}),
            CategoryPacketWithRows(1, kNullDescriptionRow));

  const TablePacket read =
      ReadTablePacket(AsBytes(CategoryPacketWithRows(2, kWebRow + kNullDescriptionRow)));
  // ASSERT ends the test here, since the indexing below would run past a shorter vector.
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0], web);
  EXPECT_EQ(read.rows[1], no_description);
}

// The two headers differ in flags and length word alone, and the reader must not let either change
// what it returns.
TEST(TablePacketLayout, BothHeaderFormsReadTheSame) {
  std::string flags1 = kEmptyCategoryPacket;
  flags1[18] = 1;
  flags1[22] = 0;
  const TablePacket a = ReadTablePacket(AsBytes(kEmptyCategoryPacket));
  const TablePacket b = ReadTablePacket(AsBytes(flags1));
  EXPECT_EQ(a.fields, b.fields);
  EXPECT_EQ(a.rows, b.rows);

  // A rowful packet in the form with flags 3 reads as well.
  std::string rowful = CategoryPacketWithRows(1, kWebRow);
  rowful[18] = 3;
  rowful[22] = 84;
  EXPECT_EQ(ReadTablePacket(AsBytes(rowful)).rows.size(), 1u);
}

TEST(TablePacketLayout, NullFlagsSpanSeveralBytes) {
  // Field i sits in bits 2*(i%4) of flag byte i/4: nulls at 0, 5 and 9 give 01 04 04.
  FieldDefs fields = PasswordFields();
  // A date field takes an integer value, as LastAccessed does here.
  Row row{kNull, T("p"), T("c"), I(730120), T("url"), kNull, T("u2"), T("a"), I(3), kNull};
  const std::string packet = WriteTablePacket(fields, {&row});
  const std::string empty = WriteTablePacket(fields, {});
  // The bytes before the rows have the same length with and without rows, so the size of the
  // rowless packet is the offset of the first row.
  const std::string row_bytes = packet.substr(empty.size());
  EXPECT_EQ(row_bytes.substr(0, 4), Hex({0x00, 0x01, 0x04, 0x04}));
  EXPECT_EQ(ReadTablePacket(AsBytes(packet)).rows.at(0), row);
}

// Four nulls fill a flag byte with the pairs 01 01 01 01, which is 0x55. The last byte holds
// fields 8 and 9 alone and gives 0x05; its unused upper bits stay zero.
TEST(TablePacketLayout, AllNullRowIsStatusAndFlagBytesOnly) {
  const Row nulls(10);
  const std::string packet = WriteTablePacket(PasswordFields(), {&nulls});
  const std::string empty = WriteTablePacket(PasswordFields(), {});
  EXPECT_EQ(packet.substr(empty.size()), Hex({0x00, 0x55, 0x55, 0x05}));
  EXPECT_EQ(ReadTablePacket(AsBytes(packet)).rows.at(0), nulls);
}

// The length word counts from the start of the packet, not of the buffer: it stays 84 although the
// buffer ends up 88 bytes long.
TEST(TablePacketLayout, AppendKeepsWhatTheBufferHeld) {
  std::string out = "size";
  AppendTablePacket(out, CategoryFields(), {});
  EXPECT_EQ(out, "size" + kEmptyCategoryPacket);
}

// ---------------------------------------------------------------------------------------
// Round trips of the vault's tables

struct VaultTable {
  const char* name;
  FieldDefs fields;
  std::vector<Row> rows;
};

// Texts are UTF-8 in the tables and Windows-1252 in the packet: these are the same characters.
const std::string kHighUtf8 = "\u20AC\u2122\u00E9\u00FF caf\u00E9";
// The space after \xFF also ends that escape: a hex escape takes in all hex digits that follow,
// and c, a and f are such digits.
const std::string kHighCp1252 = "\x80\x99\xE9\xFF caf\xE9";

// The rows sit on the edges: empty text beside null, the smallest and largest 32-bit integers,
// texts that fill their width, memos longer than theirs, a zero byte inside a text, and a table
// without rows. The high text is 16 bytes in UTF-8 but 9 in Windows-1252, so it survives the width
// 12 of Expiration and Pin only because widths count packet bytes. The damage tests pick tables by
// position, passwords at 1 and cards at 3, so the order matters.
std::vector<VaultTable> VaultTables() {
  const std::string high = kHighUtf8;
  const std::string long_memo(500, 'm');
  return {
      {"categories", CategoryFields(),
       {{I(2), T("Web"), I(0)}, {I(3), T(""), I(2)}, {I(4), kNull, kNull}, {I(-1), T(high), I(2147483647)},
        {I(5), T(std::string(60, 'x')), I(-2147483647 - 1)}}},
      {"passwords", PasswordFields(),
       {{T("Bank"), T("s3cret"), T("12345"), I(693594), T("https://bank.example/login"), T(""), kNull,
         T("me"), I(2), T(long_memo)},
        {T(high), T(high), kNull, I(730120), kNull, kNull, kNull, kNull, I(0), T("")},
        Row(10),
        {T(std::string(60, 'D')), T("p"), T(std::string(15, 'c')), I(1), T(std::string(120, 'u')),
         T("1"), T("2"), T("a"), I(7), T("line1\r\nline2\0tail"s)}}},
      {"card categories", CategoryFields(), {}},
      {"cards", CardFields(),
       {{T("4111111111111111"), T("12/29"), T("Visa"), T("+1 800 555 0100"), T(""), kNull,
         T(std::string(40, 'n')), T("1234"), I(2)},
        Row(9),
        {T(high), T(high), T(high), T(high), T(high), T(high), T(high), T(high), I(0)}}},
  };
}

TEST(TablePacketRoundTrip, VaultTablesReadBackAsWritten) {
  for (const VaultTable& table : VaultTables()) {
    SCOPED_TRACE(table.name);
    const std::string packet = WriteTablePacket(table.fields, Pointers(table.rows));
    const TablePacket read = ReadTablePacket(AsBytes(packet));
    EXPECT_EQ(read.fields, table.fields);
    EXPECT_EQ(read.rows, table.rows);
    // Works out from the rows whether the packet ought to hold the Windows-1252 bytes, so the
    // comparison below also covers the table without rows, where they must be missing.
    const bool holdsHigh = std::ranges::any_of(table.rows, [](const Row& row) {
      return std::ranges::any_of(row,
                                 [](const FieldValue& v) { return v.IsText() && v.AsText() == kHighUtf8; });
    });
    EXPECT_EQ(packet.find(kHighCp1252) != std::string::npos, holdsHigh) << "the packet holds Windows-1252";
    // If writer and reader both left out the conversion, the rows would still compare equal; this
    // line would notice.
    EXPECT_EQ(packet.find(kHighUtf8), std::string::npos);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(WriteTablePacket(read.fields, Pointers(read.rows)), packet);
  }
}

// The piecewise writer and the reader that keeps texts in an arena must agree byte for byte with
// the whole-packet forms, whatever the piece size.
TEST(TablePacketRoundTrip, PiecewiseWritingAndArenaReadingMatchTheWholePacket) {
  for (const VaultTable& table : VaultTables()) {
    SCOPED_TRACE(table.name);
    const auto rows = Pointers(table.rows);
    const std::string packet = WriteTablePacket(table.fields, rows);
    // The size is asserted first because the piecewise writer below is given it; with a wrong one
    // its failures would say little.
    ASSERT_EQ(TablePacketSize(table.fields, rows), packet.size());
    // Pieces of 1 split every value longer than a byte, pieces of 7 cut at shifting places, and
    // 65536 exceeds these packets, so each arrives in one piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{65536}}) {
      SCOPED_TRACE(piece);
      std::vector<std::string> pieces;
      // The callback copies each piece into a string of its own, so the check does not depend on
      // the bytes staying valid after the call.
      WriteTablePacket(table.fields, rows, packet.size(), piece,
                       [&](const char* bytes, std::size_t count) { pieces.emplace_back(bytes, count); });
      std::string joined;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Every piece but the last must be full; the last may be shorter but not empty.
        if (i + 1 < pieces.size()) {
          EXPECT_EQ(pieces[i].size(), piece);
        }
        EXPECT_FALSE(pieces[i].empty());
        EXPECT_LE(pieces[i].size(), piece);
        joined += pieces[i];
      }
      EXPECT_EQ(joined, packet);
    }
    FieldDefs fields;
    std::vector<Row> read;
    // Holds text for the rows read, so it has to stay alive until they have been compared.
    TextArena texts;
    ReadTablePacket(AsBytes(packet), fields, read, texts);
    EXPECT_EQ(fields, table.fields);
    EXPECT_EQ(read, table.rows);
  }
}

TEST(TablePacketRoundTrip, EmptyTextStaysDistinctFromNull) {
  const Row row{I(1), T(""), kNull};
  // The row is status 00, flag byte 10 for field 2, the four bytes of ID and a single length byte
  // 00 for the empty text; the null leaves nothing but its flag. The packet is a temporary that is
  // gone after this statement, so the texts checked below must belong to the result.
  const TablePacket read = ReadTablePacket(AsBytes(WriteTablePacket(CategoryFields(), {&row})));
  EXPECT_TRUE(read.rows.at(0)[1].IsText());
  EXPECT_EQ(read.rows.at(0)[1].AsText(), "");
  EXPECT_TRUE(read.rows.at(0)[2].IsNull());
}

TEST(TablePacketRoundTrip, RequiredFieldsCarryAttribute4) {
  FieldDefs fields = CategoryFields();
  fields[0].required = true;
  const std::string packet = WriteTablePacket(fields, {});
  // The first descriptor starts at 24; its name takes 3 bytes, size and kind 2 each, so the low
  // byte of the attributes is at 31.
  EXPECT_EQ(packet[24 + 3 + 4], 4);  // attributes of "ID"
  EXPECT_EQ(ReadTablePacket(AsBytes(packet)).fields, fields);
}

// Eight letters in a width of 5 lose the last three. The width of a memo is merely carried along
// in its definition and limits nothing.
TEST(TablePacketWriter, CutsTextLongerThanItsWidthButNotMemos) {
  const FieldDefs fields{{"S", FieldType::ftString, 5}, {"M", FieldType::ftMemo, 5},
                         {"Wide", FieldType::ftString, 300}};
  const Row row{T("abcdefgh"), T("abcdefgh"), T(std::string(301, 'w'))};
  const TablePacket read = ReadTablePacket(AsBytes(WriteTablePacket(fields, {&row})));
  EXPECT_EQ(read.rows.at(0)[0].AsText(), "abcde");
  EXPECT_EQ(read.rows.at(0)[1].AsText(), "abcdefgh");
  // Wider than a one-byte length can say, and cut to its width.
  EXPECT_EQ(read.rows.at(0)[2].AsText(), std::string(300, 'w'));
  EXPECT_EQ(read.fields, fields);
}

// Each case breaks one rule. A row has one value for each field, of that field's type, and the
// text "1" is not converted to an integer. A name's length has to fit one byte, so 256 is one too
// many, and a WIDTH of 70000 does not fit 16 bits. A table has at least one field.
TEST(TablePacketWriter, RefusesWhatTheFormatCannotHold) {
  const Row short_row{I(1)};
  const Row text_in_integer{T("1"), T("a"), I(0)};
  const Row integer_in_text{I(1), I(2), I(0)};
  const FieldDefs long_name{{std::string(256, 'n'), FieldType::ftInteger, 0}};
  const FieldDefs wide{{"S", FieldType::ftString, 70000}};
  EXPECT_THROW(WriteTablePacket(CategoryFields(), {&short_row}), EDatabaseError);
  EXPECT_THROW(WriteTablePacket(CategoryFields(), {&text_in_integer}), EDatabaseError);
  EXPECT_THROW(WriteTablePacket(CategoryFields(), {&integer_in_text}), EDatabaseError);
  EXPECT_THROW(WriteTablePacket(long_name, {}), EDatabaseError);
  EXPECT_THROW(WriteTablePacket(wide, {}), EDatabaseError);
  EXPECT_THROW(WriteTablePacket({}, {}), EDatabaseError);

  std::string out = "kept";
  // A refused table leaves the caller's buffer as it was, with no half-written packet at its end.
  EXPECT_THROW(AppendTablePacket(out, CategoryFields(), {&short_row}), EDatabaseError);
  EXPECT_EQ(out, "kept");
}

// ---------------------------------------------------------------------------------------
// Packets the vault's writer does not produce

TEST(TablePacketReader, TakesThePacketsStructure) {
  // Other widths, another order and an extra field.
  const FieldDefs fields{{"Parent", FieldType::ftInteger, 0}, {"Description", FieldType::ftString, 100},
                         {"Extra", FieldType::ftMemo, 0}, {"ID", FieldType::ftInteger, 0},
                         {"When", FieldType::ftDate, 0}};
  // The reader is given no expected layout, so names, order, types and widths can come from the
  // packet alone.
  const Row row{I(0), T(std::string(100, 'd')), T("x"), I(9), I(730120)};
  const TablePacket read = ReadTablePacket(AsBytes(WriteTablePacket(fields, {&row})));
  EXPECT_EQ(read.fields, fields);
  EXPECT_EQ(read.rows.at(0), row);
}

// The reader has to step over each property by its exact length, or it would take the next name
// from the middle of a value. F8 is fixed and has 8 bytes of value; SUBTYPE is variable and starts
// with a 2-byte length of 8; LIST is an array and starts with a 32-bit count, 3 elements of 2
// bytes each. In X the elements are variable themselves, so each one brings its own length.
TEST(TablePacketReader, SkipsPropertiesOfEveryKindAndAcceptsAnyAttributes) {
  PacketBuilder b;
  b.Header(3, 1)
      // integer with attribute 2 and a fixed, a variable and an array property
      .Field("ID", 4, 0x01, 2, 3)
      .Name("F8").U16(8).U16(0x04).U32(1).U32(2)
      .Name("SUBTYPE").U16(2).U16(0x49).U16(8).Raw(std::string("Autoinc\0", 8))
      .Name("LIST").U16(2).U16(0x82).U32(3).U16(1).U16(2).U16(3)
      // text with WIDTH given as a 4-byte signed integer, after an unknown property
      .Field("Name", 1, 0x49, 4, 2)
      .Name("X").U16(1).U16(0xC9).U32(2).U8(1).Raw("a").U8(0)
      .Name("WIDTH").U16(4).U16(0x01).U32(12)
      // memo whose properties come in the other order
      .Field("Memo", 4, 0x4B, 0, 2).Width(7).TextSubtype()
      // table properties: array, variable and fixed
      .U16(3)
      .Name("DEFAULT_ORDER").U16(2).U16(0x82).U32(1).U16(1)
      .Name("NAME").U16(1).U16(0x49).U8(3).Raw("abc")
      .Name("LCID").U16(4).U16(0x01).U32(1033)
      .U8(0).U8(0).U32(5).U8(2).Raw("hi").U32(3).Raw("mem");
  const TablePacket read = ReadTablePacket(AsBytes(b.bytes));
  // Of the attributes 2, 4 and 0, only 4 makes a field required. WIDTH counts in either integer
  // size, and the "Autoinc" subtype leaves ID a plain integer.
  const FieldDefs expected{{"ID", FieldType::ftInteger, 0, false}, {"Name", FieldType::ftString, 12, true},
                           {"Memo", FieldType::ftMemo, 7, false}};
  EXPECT_EQ(read.fields, expected);
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.rows[0], (Row{I(5), T("hi"), T("mem")}));
}

TEST(TablePacketReader, ReadsSixteenBitIntegersAsIntegers) {
  PacketBuilder b;
  // After the zero count of table properties, each row is status, flag byte and two bytes of
  // value. 0x8000 has to be sign-extended to -32768; read as unsigned it would be 32768.
  b.Header(1, 2).Field("Small", 2, 0x01).U16(0).U8(0).U8(0).U16(0x8000).U8(0).U8(0).U16(0x7FFF);
  const TablePacket read = ReadTablePacket(AsBytes(b.bytes));
  EXPECT_EQ(read.fields.at(0).type, FieldType::ftInteger);
  EXPECT_EQ(read.rows.at(0)[0], I(-32768));
  EXPECT_EQ(read.rows.at(1)[0], I(32767));
}

// WIDTH is read past on the integer and the date, and their definitions keep the size 0, so they
// compare equal to definitions made without one.
TEST(TablePacketReader, WidthSizesOnlyTextAndMemoFields) {
  PacketBuilder b;
  b.Header(2, 0).Field("N", 4, 0x01, 0, 1).Width(30).Field("D", 4, 0x06, 0, 1).Width(8).U16(0);
  const TablePacket read = ReadTablePacket(AsBytes(b.bytes));
  EXPECT_EQ(read.fields, (FieldDefs{{"N", FieldType::ftInteger, 0}, {"D", FieldType::ftDate, 0}}));
}

// Unlike the writer, the reader does not cut: the length in front of the text decides, 6 over a
// width of 3 and 400 over a width of 300. The descriptor's size, 1 or 2, says how many bytes that
// length has.
TEST(TablePacketReader, ReadsTextLongerThanItsWidthWhole) {
  PacketBuilder b;
  b.Header(2, 1).Field("S", 1, 0x49, 0, 1).Width(3).Field("L", 2, 0x49, 0, 1).Width(300).U16(0)
      .U8(0).U8(0).U8(6).Raw("abcdef").U16(400).Raw(std::string(400, 'z'));
  const TablePacket read = ReadTablePacket(AsBytes(b.bytes));
  EXPECT_EQ(read.rows.at(0)[0].AsText(), "abcdef");
  EXPECT_EQ(read.rows.at(0)[1].AsText(), std::string(400, 'z'));
}

// The row count ends the reading, not the end of the buffer.
TEST(TablePacketReader, IgnoresBytesAfterTheLastRow) {
  const std::string packet = CategoryPacketWithRows(1, kWebRow) + "tail";
  EXPECT_EQ(ReadTablePacket(AsBytes(packet)).rows.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Damage

struct DamageCase {
  const char* name;
  // A function, so that each packet is built when its case runs. Those that capture the intact
  // packet do so by reference, and it outlives the loop.
  std::function<std::string()> packet;
  const char* message;  // part of the error's text
};

// Works on its own copy, so the intact packet can serve several cases. The subscript is unchecked:
// offset and bytes must lie within the string.
std::string Patched(std::string p, std::size_t offset, std::initializer_list<int> bytes) {
  for (int b : bytes) p[offset++] = static_cast<char>(b);
  return p;
}

// The properties arrive already encoded, and prop_count must say how many there are. With no rows
// in the packet, an error has to come from the descriptors.
std::string OneFieldPacket(int size, int kind, std::string_view props = {}, int prop_count = 0) {
  PacketBuilder b;
  b.Header(1, 0).Field("F", size, kind, 0, prop_count).Raw(props).U16(0);
  return b.bytes;
}

// The row starts at 84 with its status; the flag byte is at 85, ID at 86 and the length of "Web"
// at 90. Flag byte 0x08 puts the value 2 in the second pair, and 0x30 puts 3 in the third;
// messages count fields and rows from 1. A length of 0x20 asks for 32 bytes where 7 are left.
TEST(TablePacketDamage, FailsWithAClearError) {
  const std::string web = CategoryPacketWithRows(1, kWebRow);
  // Two cases aim at arithmetic that wraps. An array of 0x40000000 elements of 4 bytes comes to
  // 2^32, which is 0 in 32 bits, and a memo length of 0xFFFFFFF0 added to a 32-bit offset would
  // land near the start of the packet.
  const std::vector<DamageCase> cases = {
      {"wrong magic", [&] { return Patched(web, 0, {0x97}); }, "wrong magic"},
      {"header length", [&] { return Patched(web, 8, {0x19}); }, "header length 25"},
      {"empty", [] { return std::string(); }, "header runs past the end"},
      {"negative rows", [&] { return Patched(web, 14, {0xFF, 0xFF, 0xFF, 0xFF}); }, "negative row count -1"},
      {"no fields", [] { return PacketBuilder().Header(0, 0).U16(0).bytes; }, "without fields"},
      {"more rows than bytes", [&] { return Patched(web, 14, {2}); }, "row 2 runs past the end"},
      {"row status", [&] { return Patched(web, 84, {4}); }, "row 1 has status 4"},
      {"null flag 2", [&] { return Patched(web, 85, {0x08}); }, "null flag 2 for field 2"},
      {"null flag 3", [&] { return Patched(web, 85, {0x30}); }, "null flag 3 for field 3"},
      {"string past end", [&] { return Patched(web, 90, {0x20}); }, "value of field 2 in row 1 runs past"},
      {"memo past end",
       [] {
         // This memo has no WIDTH and fails only at its value: a memo can do without one, a text
         // field cannot.
         PacketBuilder b;
         b.Header(1, 1).Field("M", 4, 0x4B, 0, 1).TextSubtype().U16(0).U8(0).U8(0).U32(0xFFFFFFF0).Raw("ab");
         return b.bytes;
       },
       "value of field 1 in row 1 runs past"},
      {"float field", [] { return OneFieldPacket(8, 0x04); }, "unsupported field kind 0x0004"},
      {"boolean field", [] { return OneFieldPacket(2, 0x03); }, "unsupported field kind 0x0003"},
      {"unsigned field", [] { return OneFieldPacket(4, 0x02); }, "unsupported field kind 0x0002"},
      {"64-bit integer", [] { return OneFieldPacket(8, 0x01); }, "unsupported field kind 0x0001"},
      {"binary blob", [] { return OneFieldPacket(4, 0x4B); }, "unsupported field kind 0x004B"},
      {"text without WIDTH", [] { return OneFieldPacket(1, 0x49); }, "has no WIDTH"},
      {"text prefix of 3", [] { return OneFieldPacket(3, 0x49, PacketBuilder().Width(5).bytes, 1); },
       "length prefix of 3 bytes"},
      {"WIDTH not an integer",
       [] { return OneFieldPacket(1, 0x49, PacketBuilder().Name("WIDTH").U16(1).U16(0x49).U8(0).bytes, 1); },
       "WIDTH of field 1 \"F\" is not an integer"},
      {"negative WIDTH",
       [] { return OneFieldPacket(1, 0x49, PacketBuilder().Name("WIDTH").U16(2).U16(0x01).U16(0xFFFF).bytes, 1); },
       "negative WIDTH"},
      {"property past end", [] { return PacketBuilder().Header(1, 0).Field("F", 4, 1, 0, 1).Name("P").bytes; },
       "property 1 of field 1 \"F\" runs past the end"},
      {"huge array property",
       [] { return OneFieldPacket(4, 0x01, PacketBuilder().Name("A").U16(4).U16(0x81).U32(0x40000000).bytes, 1); },
       "runs past the end"},
      {"table property past end", [] { return PacketBuilder().Header(1, 0).Field("F", 4, 1).U16(1).U8(9).bytes; },
       "table property 1 runs past the end"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a variable because AsBytes only borrows the bytes.
    const std::string packet = c.packet();
    try {
      // Caught by hand rather than with EXPECT_THROW, because the message is checked too: a common
      // opening, the particular damage and the offset where it was found.
      ReadTablePacket(AsBytes(packet));
      // Records the failure without ending the test, so the remaining cases still run.
      ADD_FAILURE() << "read without error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Damaged table packet"));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), HasSubstr("at offset"));
    }
  }
}

// No cut may pass, not even one right between two rows, because the header still promises all
// four.
TEST(TablePacketDamage, EveryTruncationFails) {
  // Named so that the reference below stays valid; one into a temporary vector would dangle.
  const std::vector<VaultTable> tables = VaultTables();
  const VaultTable& passwords = tables[1];
  const std::string packet = WriteTablePacket(passwords.fields, Pointers(passwords.rows));
  for (std::size_t n = 0; n < packet.size(); ++n) {
    // An exact-size copy lets the address sanitizer see any read past the end.
    const std::vector<std::uint8_t> cut(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ReadTablePacket(cut), EDatabaseError) << "cut at " << n;
  }
}

// Both outcomes are fine, as a changed letter is still a text. What must not happen is another
// kind of exception, which would leave the loop and fail the test, or a crash.
TEST(TablePacketDamage, AnyChangedByteReadsOrFailsCleanly) {
  const std::vector<VaultTable> tables = VaultTables();
  const VaultTable& cards = tables[3];
  const std::string packet = WriteTablePacket(cards.fields, Pointers(cards.rows));
  for (std::size_t i = 0; i < packet.size(); ++i) {
    // Zero, one, the largest positive signed byte, the sign bit alone and all bits set. In the top
    // byte of the row count, 0x7F claims more than two billion rows, so the reader has to notice
    // that the bytes run out.
    for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
      bytes[i] = static_cast<std::uint8_t>(value);
      try {
        ReadTablePacket(bytes);
      } catch (const EDatabaseError&) {
      }
    }
  }
}

}  // namespace
}  // namespace kelvane

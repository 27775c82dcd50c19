// Reading and writing tables as size-prefixed packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "storage/errors.h"
#include "storage/table_packet.h"

namespace kelvane {
namespace {

using testing::AddCategory;
using testing::AddEntry;
using testing::Column;
using Texts = std::vector<std::string>;

// Lowest byte first, whatever the machine's own order: 100 gives the bytes 64 00 00 00 in hex.
std::string SizePrefix(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}

// Builds the bytes that ReadTable expects: the packet's length, then the packet. The pointers
// refer to the caller's rows, which stay put during the call.
std::string Framed(const FieldDefs& fields, const std::vector<Row>& rows) {
  std::vector<const Row*> ptrs;
  for (const Row& r : rows) ptrs.push_back(&r);
  const std::string packet = WriteTablePacket(fields, ptrs);
  return SizePrefix(static_cast<std::uint32_t>(packet.size())) + packet;
}

TEST(LocalDataSetIo, WriteThenReadGivesTheSameRowsAndNoChanges) {
  LocalDataSet a;
  testing::MakePasswords(a);
  AddEntry(a, "one", 2, "http://one");
  AddEntry(a, "two", 0);
  a.Append();
  a.FieldByName("LastAccessed").SetAsString("2026-12-15");
  a.FieldByName("Notes").SetAsString(std::string(70000, 'n'));  // spans several pieces
  a.Post();
  a.SetFilter("Category = 2");
  a.SetFiltered(true);  // the filter must not hide rows from the file
  a.MergeChangeLog();

  MemoryStream stream;
  a.WriteTable(stream);
  // Marks the end of the table. The bytes written behind it show that reading stops where the size
  // prefix says and not at the end of the stream.
  const auto written = stream.Position();
  stream.WriteBuffer("tail", 4);
  stream.Seek(0, SeekOrigin::Begin);

  LocalDataSet b;
  std::vector<std::string> events;
  b.AfterOpen = [&](ClientDataSet&) { events.push_back("open"); };
  b.ReadTable(stream);
  EXPECT_EQ(stream.Position(), written);  // just behind the packet
  // Reading opens the table by itself, and reports it once.
  EXPECT_EQ(events, Texts{"open"});
  EXPECT_EQ(b.ChangeCount(), 0);
  EXPECT_FALSE(b.UndoLastChange(true));  // the rows read cannot be undone
  ASSERT_EQ(b.RecordCount(), 3);
  EXPECT_EQ(Column(b, "Description"), (Texts{"one", "two", ""}));
  b.Last();
  EXPECT_EQ(b.FieldByName("LastAccessed").AsString(), "2026-12-15");
  EXPECT_EQ(b.FieldByName("Notes").AsString().size(), 70000u);
  b.First();
  EXPECT_EQ(b.FieldByName("URL").AsString(), "http://one");
  EXPECT_EQ(b.FieldByName("Category").AsInteger(), 2);
}

TEST(LocalDataSetIo, ReadTakesThePacketsStructure) {
  // Differs from the table's own list in two ways: Parent is missing, and Description is 80 wide
  // instead of 60.
  const FieldDefs fields = {{"ID", FieldType::ftInteger, 0, false}, {"Description", FieldType::ftString, 80, false}};
  MemoryStream stream(Framed(fields, {{FieldValue::Integer(7), FieldValue::Text("x")}}));
  LocalDataSet t;
  testing::MakeCategories(t);  // its own list has Parent and width 60
  t.ReadTable(stream);
  // The open table has the packet's two fields, while the field list checked below still has its
  // four.
  ASSERT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.FieldByName("Description").Size(), 80);
  EXPECT_EQ(t.FindField("Parent"), nullptr);
  EXPECT_EQ(t.FieldItems().Count(), 4);  // the field list stays as it was
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 7);
}

// Long texts of rows read from a packet live with the rows; values taken from the table, rows
// edited or deleted and brought back by undo, and a second cursor must all keep reading them.
TEST(LocalDataSetIo, LongTextsReadFromAPacketStayValid) {
  // Both texts are too long to be held inside a value, so their bytes lie elsewhere and have to be
  // kept alive.
  const std::string url = "https://" + std::string(100, 'u') + ".example", notes(5000, 'n');
  LocalDataSet a;
  testing::MakePasswords(a);
  AddEntry(a, "a description over fifteen bytes", 2, url);
  a.Edit();
  a.FieldByName("Notes").SetAsString(notes);
  a.Post();
  AddEntry(a, "short", 0);
  a.MergeChangeLog();
  MemoryStream stream;
  a.WriteTable(stream);
  stream.Seek(0, SeekOrigin::Begin);

  LocalDataSet b;
  b.ReadTable(stream);
  b.First();
  // A copy taken before the row is edited and deleted; it is compared at the very end, when both
  // tables are closed.
  const FieldValue kept = b.FieldByName("URL").Value();
  b.Edit();
  b.FieldByName("URL").SetAsString("https://other.example/login/page");
  b.Post();
  b.First();
  b.Delete();
  // The first undo brings the deleted row back, still with the edited URL; the second restores the
  // URL that came from the packet.
  EXPECT_TRUE(b.UndoLastChange(true));
  EXPECT_TRUE(b.UndoLastChange(true));
  b.First();
  EXPECT_EQ(b.FieldByName("URL").AsString(), url);
  EXPECT_EQ(b.FieldByName("Notes").AsString(), notes);

  LocalDataSet clone;
  clone.CloneCursor(b);
  // The table that read the packet closes first, so the second cursor has to keep the long texts
  // alive.
  b.Close();
  clone.First();
  EXPECT_EQ(clone.FieldByName("Description").AsString(), "a description over fifteen bytes");
  clone.Close();
  EXPECT_EQ(kept.AsText(), url);
}

struct BadInput {
  const char* name;
  std::string bytes;
};

class LocalDataSetBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(LocalDataSetBadInput, FailsAndLeavesTheTableClosed) {
  LocalDataSet t;
  testing::MakeCategories(t);
  AddCategory(t, 2, "keep?", 0);
  MemoryStream stream(GetParam().bytes);
  // Expects the common base class, since the kinds of damage may fail at different steps with
  // different errors.
  EXPECT_THROW(t.ReadTable(stream), Exception);
  // The table was open with a row, and a failed read must leave neither the old rows nor half of
  // the new ones showing.
  EXPECT_FALSE(t.Active());
}

// NoSize has two of the four size bytes; its length is given because the text contains a zero
// byte. ShortPacket promises 100 bytes and has 50, HugeSize promises 4294967295 and has 10.
// NotAPacket has the right size but content that is no packet.
INSTANTIATE_TEST_SUITE_P(
    Damage, LocalDataSetBadInput,
    ::testing::Values(BadInput{"NoSize", std::string("\x01\x00", 2)}, BadInput{"ZeroSize", SizePrefix(0)},
                      BadInput{"ShortPacket", SizePrefix(100) + std::string(50, 'x')},
                      BadInput{"HugeSize", SizePrefix(0xFFFFFFFFu) + std::string(10, 'x')},
                      BadInput{"NotAPacket", SizePrefix(30) + std::string(30, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailingStream : Stream {
  std::size_t Read(void*, std::size_t) override { return 0; }
  // Reports that nothing was written but does not throw, so the error has to come from comparing
  // the counts.
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return 0; }
};

TEST(LocalDataSetIo, WriteErrorPropagatesAndTableIsUnchanged) {
  LocalDataSet t;
  testing::MakeCategories(t);
  AddCategory(t, 2, "x", 0);
  FailingStream out;
  EXPECT_THROW(t.WriteTable(out), EWriteError);
  EXPECT_EQ(t.RecordCount(), 1);
  // The added row is still counted as a change, so a failed write does not pass for a save.
  EXPECT_EQ(t.ChangeCount(), 1);
}

}  // namespace
}  // namespace kelvane

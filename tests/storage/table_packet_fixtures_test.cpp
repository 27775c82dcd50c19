// Packets written by the platform's own dataset engine, checked against their XML twins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/table_packet.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;

// Binary mode keeps the packet bytes exact, with no newline translation. A file that cannot be
// opened records a failure but still yields an empty string, so callers go on with no data.
std::string ReadFile(const std::string& name) {
  const std::string path = std::string(KELVANE_TEST_DATA) + "/packets/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The span points into the local string, which stays alive until the packet has been parsed.
TablePacket ReadPacketFile(const std::string& name) {
  const std::string bytes = ReadFile(name);
  return ReadTablePacket({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// ---------------------------------------------------------------------------------------
// Just enough XML: the attributes of every element of one tag name, entities decoded.

using Attributes = std::map<std::string, std::string>;

// Decodes in a single pass, so decoded text is never decoded again: "&amp;lt;" becomes "&lt;" and
// not "<". An ampersand that starts no known entity is copied as it stands.
std::string DecodeEntities(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool decoded = false;
    if (s[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (s.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          decoded = true;
          break;
        }
      }
      if (!decoded && s.substr(i, 2) == "&#") {
        const std::size_t end = s.find(';', i);
        // Only the decimal form is handled, and the number becomes one byte: "&#233;" gives 0xE9.
        // The result is thus in a single-byte encoding, not UTF-8.
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, end - i - 2))));
        i = end + 1;
        decoded = true;
      }
    }
    if (!decoded) out += s[i++];
  }
  return out;
}

std::vector<Attributes> Elements(const std::string& xml, const std::string& tag) {
  std::vector<Attributes> out;
  // The trailing space makes the tag name match whole, so "ROW" does not also find "ROWDATA".
  // Elements without attributes are not found either.
  const std::string open = "<" + tag + " ";
  for (std::size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos)) {
    pos += open.size();
    // The first '>' is taken as the end of the element, so attribute values must spell that
    // character as an entity.
    const std::size_t end = xml.find('>', pos);
    Attributes attributes;
    while (true) {
      const std::size_t eq = xml.find("=\"", pos);
      // An equals sign beyond the end belongs to a later element; without this check its
      // attributes would be added to this one.
      if (eq == std::string::npos || eq > end) break;
      const std::size_t name_start = xml.find_first_not_of(' ', pos);
      const std::size_t close = xml.find('"', eq + 2);
      attributes[xml.substr(name_start, eq - name_start)] =
          DecodeEntities(std::string_view(xml).substr(eq + 2, close - eq - 2));
      pos = close + 1;
    }
    out.push_back(std::move(attributes));
  }
  return out;
}

// The structure and rows the XML twin describes.
TablePacket FromXml(const std::string& xml) {
  TablePacket packet;
  for (Attributes& f : Elements(xml, "FIELD")) {
    // Starts as a string field of size 0; the branches below change the type where the XML names
    // another one.
    FieldDef def{f["attrname"], FieldType::ftString, 0};
    // The reference stays valid although f["SUBTYPE"] below may insert an entry, because std::map
    // insertions do not move existing elements.
    const std::string& type = f["fieldtype"];
    if (type == "i4" || type == "i2") {
      def.type = FieldType::ftInteger;
    } else if (type == "date") {
      def.type = FieldType::ftDate;
    } else if (type == "bin.hex" && f["SUBTYPE"] == "Text") {
      def.type = FieldType::ftMemo;
    } else {
      // An unknown type fails the test but keeps the field as a string, so the remaining fields
      // still line up by index.
      EXPECT_EQ(type, "string") << def.name;
    }
    // Looked up with count because operator[] would create an empty string for a missing WIDTH,
    // and std::stoi throws on that.
    if (f.count("WIDTH")) def.size = std::stoi(f["WIDTH"]);
    packet.fields.push_back(def);
  }
  for (const Attributes& r : Elements(xml, "ROW")) {
    Row row(packet.fields.size());
    for (std::size_t i = 0; i < packet.fields.size(); ++i) {
      const auto it = r.find(packet.fields[i].name);
      // A row leaves out the attribute of a field without a value, so the slot keeps its
      // default-constructed FieldValue.
      if (it == r.end()) continue;
      // Everything but integers is compared as text, dates included, so the packet reader must
      // produce dates in the same spelling as the XML.
      row[i] = packet.fields[i].type == FieldType::ftInteger ? FieldValue::Integer(std::stoi(it->second))
                                                               : FieldValue::Text(it->second);
    }
    packet.rows.push_back(std::move(row));
  }
  return packet;
}

// XML attribute names cannot hold '/', which the XML form spells as '_'.
std::string XmlName(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// ---------------------------------------------------------------------------------------

TEST(TablePacketFixtures, ReadLikeTheirXmlTwins) {
  for (const char* name : {"custoly", "industry"}) {
    SCOPED_TRACE(name);
    const TablePacket expected = FromXml(ReadFile(std::string(name) + ".xml"));
    const TablePacket read = ReadPacketFile(std::string(name) + ".cds");
    // Guards against a hollow pass: a missing or unreadable twin would give no rows, and the loops
    // below would then have nothing to compare.
    ASSERT_FALSE(expected.rows.empty());
    // The size checks are ASSERTs because the loops index both packets with the same counter.
    ASSERT_EQ(read.fields.size(), expected.fields.size());
    for (std::size_t i = 0; i < read.fields.size(); ++i) {
      // Only the packet's name is converted, since the XML side already has '_' in place of '/'.
      EXPECT_EQ(XmlName(read.fields[i].name), expected.fields[i].name);
      EXPECT_EQ(read.fields[i].type, expected.fields[i].type) << expected.fields[i].name;
      EXPECT_EQ(read.fields[i].size, expected.fields[i].size) << expected.fields[i].name;
    }
    ASSERT_EQ(read.rows.size(), expected.rows.size());
    for (std::size_t r = 0; r < read.rows.size(); ++r) {
      for (std::size_t f = 0; f < read.fields.size(); ++f) {
        EXPECT_EQ(read.rows[r][f], expected.rows[r][f]) << "row " << r + 1 << " field " << read.fields[f].name;
      }
    }
  }
}

TEST(TablePacketFixtures, ForeignPacketSurvivesAWriteAndRead) {
  const TablePacket read = ReadPacketFile("custoly.cds");
  std::vector<const Row*> rows;
  // The writer takes pointers to rows, and these point into read.rows, so read must stay alive and
  // unchanged until the packet is written.
  for (const Row& r : read.rows) rows.push_back(&r);
  const std::string bytes = WriteTablePacket(read.fields, rows);
  const TablePacket again = ReadTablePacket({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  // Compares the parsed fields and rows, not the bytes: the written packet may be laid out
  // differently from the foreign one as long as it reads back the same.
  EXPECT_EQ(again.fields, read.fields);
  EXPECT_EQ(again.rows, read.rows);
}

TEST(TablePacketFixtures, UnsupportedPacketsFailClearly) {
  struct Case {
    const char* file;
    const char* message;
  };
  // The first message must identify the field by kind, length, position and name, so that a user
  // can tell which column is the obstacle.
  for (const Case& c : {Case{"reservat.cds", "unsupported field kind 0x0004 (value length 8) of field 5 \"Amt_Paid\""},
                        Case{"products.cds", "has status"}}) {
    SCOPED_TRACE(c.file);
    try {
      ReadPacketFile(c.file);
      // Unlike FAIL, this does not leave the test, so the next file is still checked.
      ADD_FAILURE() << "read without error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace kelvane

#pragma once
// The byte form of one table in the compatible and format-1 sealed vaults: a 24-byte header, one descriptor
// per field, the table properties, then the rows with their null flags. Little-endian throughout.
//
// Writer choices:
// - a packet without rows whose length fits 16 bits gets flags 3 and its total length in
//   the length word; every other packet gets flags 1 and a length word of 0;
// - an empty text is written as a value of length 0, a null field as null; readers treat both
//   as the empty text;
// - texts are held as UTF-8 and written as Windows-1252, a character the code page lacks as
//   "{U+XXXX}"; a text longer than its width is then cut (a save that must lose nothing checks
//   first, OldFormatLosses in vault_file.h); fields up to 255 wide get a one-byte length, wider
//   ones a two-byte length;
// - field attributes are written as 4 for required fields and 0 otherwise; the reader marks
//   a field required when its attributes carry 4.
//
// Reader choices:
// - both header forms are accepted and the flags and length word are ignored;
// - the values of fields may only be of the four vault kinds; a 16-bit integer (kind 0x01,
//   value length 2) is read as an integer field; any other kind fails as unsupported;
// - field and table properties of any kind are skipped by their encoded length; only WIDTH
//   (an integer kind) and SUBTYPE "Text" are interpreted; a text field without WIDTH, and
//   kind 0x4B without SUBTYPE "Text" (binary data), are refused; integers and dates get size 0;
// - the format version is not checked (only version 1 exists);
// - a text longer than its field's width is read whole; texts are read as Windows-1252 and
//   held as UTF-8 (the code page's five undefined bytes as the C1 controls of the same value);
// - every damage (bad magic, header length, truncation, unknown kinds, row status other than
//   0, null flags 2 or 3, negative row count) throws EDatabaseError naming what and where.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"
#include "storage/text_arena.h"

namespace kelvane {

struct TablePacket {
  FieldDefs fields;
  std::vector<Row> rows;
};

// Whether bytes begin with the magic number of a table packet: a quick check that something is
// worth reading as a packet at all.
bool StartsWithPacketMagic(std::span<const std::uint8_t> bytes);

// Reads one packet from the start of bytes; bytes after the last row are ignored.
// Throws EDatabaseError on damage.
TablePacket ReadTablePacket(std::span<const std::uint8_t> bytes);

// The same, for a table about to be loaded: long texts go to texts, which must outlive rows (a
// row store keeps both), and fields and rows are filled in place.
void ReadTablePacket(std::span<const std::uint8_t> bytes, FieldDefs& fields, std::vector<Row>& rows,
                     TextArena& texts);

// Writes fields and rows (each row holds one value per field, in field order).
std::string WriteTablePacket(const FieldDefs& fields, const std::vector<const Row*>& rows);

// Appends the packet to out, for callers that frame packets in a larger buffer.
void AppendTablePacket(std::string& out, const FieldDefs& fields,
                       const std::vector<const Row*>& rows);

// The size of the packet of fields and rows; throws EDatabaseError where writing would.
std::size_t TablePacketSize(const FieldDefs& fields, const std::vector<const Row*>& rows);
// Hands the packet of total bytes (TablePacketSize) to write in pieces of at most piece bytes,
// all but the last exactly that long, without holding the whole packet in memory.
void WriteTablePacket(const FieldDefs& fields, const std::vector<const Row*>& rows, std::size_t total,
                      std::size_t piece, const std::function<void(const char*, std::size_t)>& write);

}  // namespace kelvane

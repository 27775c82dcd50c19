#include "storage/local_dataset.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "storage/errors.h"

namespace kelvane {

TFieldItem& TFieldItems::Add(std::string name, kelvane::FieldType type, int size, bool required) {
  TFieldItem& item = Add();
  item.Name = std::move(name);
  item.FieldType = type;
  item.Size = size;
  item.Required = required;
  return item;
}

TLocalDataSet::TLocalDataSet() : field_items_(*this) {
  // The table cannot be open without a field; "Holder" stands in until the first Restructure.
  FieldDefs().Add("Holder", FieldType::ftInteger);
  CreateDataSet();
}

void TLocalDataSet::Loaded() { Restructure(); }

void TLocalDataSet::Restructure() {
  Close();
  FieldDefs().Clear();
  for (int i = 0; i < field_items_.Count(); ++i) {
    const TFieldItem& item = field_items_[i];
    FieldDefs().Add(item.Name, item.FieldType, item.Size, item.Required);
  }
  CreateDataSet();
}

void TLocalDataSet::ReadTable(Stream& stream) {
  Close();
  std::uint8_t size_bytes[4];
  stream.ReadBuffer(size_bytes, sizeof size_bytes);
  const std::uint32_t size = std::uint32_t{size_bytes[0]} | std::uint32_t{size_bytes[1]} << 8 |
                             std::uint32_t{size_bytes[2]} << 16 | std::uint32_t{size_bytes[3]} << 24;
  if (size == 0) throw EDatabaseError("Damaged table: its packet size is 0");
  // Read piece by piece, so a damaged size cannot make us reserve more than the stream holds.
  std::string packet;
  for (std::uint32_t left = size; left > 0;) {
    const std::size_t piece = std::min<std::size_t>(left, kPieceSize);
    const std::size_t at = packet.size();
    packet.resize(at + piece);
    stream.ReadBuffer(packet.data() + at, piece);
    left -= static_cast<std::uint32_t>(piece);
  }
  MemoryStream memory(std::move(packet));
  LoadFromStream(memory);
  MergeChangeLog();
}

void TLocalDataSet::WriteTable(Stream& stream) {
  MemoryStream memory;
  SaveToStream(memory);
  const std::string& packet = memory.Bytes();
  if (packet.size() > std::numeric_limits<std::uint32_t>::max()) throw EWriteError("Table '" + Name + "' is too large to write");
  const auto size = static_cast<std::uint32_t>(packet.size());
  const std::uint8_t size_bytes[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  stream.WriteBuffer(size_bytes, sizeof size_bytes);
  for (std::size_t at = 0; at < packet.size(); at += kPieceSize) {
    stream.WriteBuffer(packet.data() + at, std::min(kPieceSize, packet.size() - at));
  }
}

}  // namespace kelvane

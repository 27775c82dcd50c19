#include "storage/local_dataset.h"

#include <algorithm>
#include <cstdint>

#include "storage/errors.h"

namespace kelvane {

FieldItem& FieldItemList::Add(std::string name, kelvane::FieldType type, int size, bool required) {
  FieldItem& item = Add();
  item.Name = std::move(name);
  item.FieldType = type;
  item.Size = size;
  item.Required = required;
  return item;
}

LocalDataSet::LocalDataSet() : field_items_(*this) {
  // The table cannot be open without a field; "Holder" stands in until the first Restructure.
  FieldDefs().Add("Holder", FieldType::ftInteger);
  CreateDataSet();
}

void LocalDataSet::Loaded() { Restructure(); }

void LocalDataSet::Restructure() {
  Close();
  FieldDefs().Clear();
  for (int i = 0; i < field_items_.Count(); ++i) {
    const FieldItem& item = field_items_[i];
    FieldDefs().Add(item.Name, item.FieldType, item.Size, item.Required);
  }
  CreateDataSet();
}

void LocalDataSet::ReadTable(Stream& stream) {
  Close();
  std::uint8_t size_bytes[4];
  stream.ReadBuffer(size_bytes, sizeof size_bytes);
  const std::uint32_t size = std::uint32_t{size_bytes[0]} | std::uint32_t{size_bytes[1]} << 8 |
                             std::uint32_t{size_bytes[2]} << 16 | std::uint32_t{size_bytes[3]} << 24;
  if (size == 0) throw EDatabaseError("Damaged table: its packet size is 0");
  // Reserve the whole packet only when the stream holds it: a damaged size must not make us
  // reserve more. Otherwise the piecewise read below fails when the bytes run out.
  std::string packet;
  if (stream.Size() - stream.Position() >= static_cast<std::int64_t>(size)) packet.reserve(size);
  for (std::uint32_t left = size; left > 0;) {
    const std::size_t piece = std::min<std::size_t>(left, kPieceSize);
    const std::size_t at = packet.size();
    packet.resize(at + piece);
    stream.ReadBuffer(packet.data() + at, piece);
    left -= static_cast<std::uint32_t>(piece);
  }
  // Parsed where it lies; freed on return, before the next table is read.
  LoadFromPacket(std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
  MergeChangeLog();
}

void LocalDataSet::WriteTable(Stream& stream, std::size_t fieldCount) {
  WritePacket(stream, true, kPieceSize, fieldCount);
}

}  // namespace kelvane

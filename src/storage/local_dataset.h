#pragma once
// LocalDataSet: a table that keeps its own persistent field list (FieldItems) and rebuilds its
// structure from it, and that reads and writes itself as a size-prefixed table packet.
#include <string>
#include <vector>

#include "storage/dataset.h"
#include "storage/stream.h"

namespace kelvane {

struct FieldItem {
  std::string Name;
  kelvane::FieldType FieldType = kelvane::FieldType::ftString;
  int Size = 0;  // width of a text field, size value of a memo, 0 otherwise
  bool Required = false;

  void Assign(const FieldItem& other) { *this = other; }
  friend bool operator==(const FieldItem&, const FieldItem&) = default;
};

class LocalDataSet;

class FieldItemList {
 public:
  explicit FieldItemList(LocalDataSet& owner) : owner_(owner) {}
  FieldItemList(const FieldItemList&) = delete;
  FieldItemList& operator=(const FieldItemList&) = delete;

  LocalDataSet& Owner() const { return owner_; }
  FieldItem& Add() { return items_.emplace_back(); }
  FieldItem& Add(std::string name, kelvane::FieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(items_.size()); }
  FieldItem& operator[](int i) { return items_.at(static_cast<std::size_t>(i)); }
  const FieldItem& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
  void Delete(int i) { items_.erase(items_.begin() + i); }
  void Clear() { items_.clear(); }
  void Assign(const FieldItemList& other) { items_ = other.items_; }

 private:
  LocalDataSet& owner_;
  std::vector<FieldItem> items_;
};

class LocalDataSet : public ClientDataSet {
 public:
  // Open and empty, with the single integer field "Holder" until the first Restructure.
  LocalDataSet();

  FieldItemList& FieldItems() { return field_items_; }
  const FieldItemList& FieldItems() const { return field_items_; }

  // Runs once the persistent properties (FieldItems) are set: restructures the table.
  virtual void Loaded();
  // Close, define the fields of FieldItems in order, create the table empty and open.
  void Restructure();
  // Reads a 32-bit little-endian size N and a table packet of N bytes, loads it and merges the
  // change log. On any failure the table is left closed. The stream stays just behind the packet.
  virtual void ReadTable(Stream& stream);
  // Writes the table packet preceded by its size: of the first fieldCount fields (all by default).
  virtual void WriteTable(Stream& stream, std::size_t fieldCount = SIZE_MAX);

  // The largest piece in which packet bytes are moved to and from a stream.
  static constexpr std::size_t kPieceSize = 61440;

 private:
  FieldItemList field_items_;
};

}  // namespace kelvane

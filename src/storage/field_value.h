#pragma once
// One stored value: null, a 32-bit integer (also a date's day number) or 8-bit text bytes.
//
// A table holds one of these per cell, so it is kept to 16 bytes: texts of up to 15 bytes live
// inside the value, longer ones in a heap block of exactly their length, or, for rows loaded from
// a packet, in the text arena of the row store that holds them (text_arena.h).
//
// The values are a vault's secrets: a value that goes, or is moved away, overwrites what it held
// (its own bytes and its heap block), so freed memory keeps no copy of them.
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/secure_memory.h"

namespace kelvane {

class TextArena;

class FieldValue {
 public:
  FieldValue() noexcept = default;
  static FieldValue Integer(std::int32_t v) {
    FieldValue f;
    f.tag() = kInteger;
    std::memcpy(f.bytes_, &v, sizeof v);
    return f;
  }
  static FieldValue Text(std::string_view v) {
    FieldValue f;
    f.SetText(v);
    return f;
  }

  FieldValue(const FieldValue& other) { CopyFrom(other); }
  FieldValue(FieldValue&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.Forget();
  }
  FieldValue& operator=(const FieldValue& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  FieldValue& operator=(FieldValue&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.Forget();
    }
    return *this;
  }
  ~FieldValue() { Release(); }

  bool IsNull() const { return tag() == kNull; }
  bool IsInteger() const { return tag() == kInteger; }
  bool IsText() const { return tag() >= kHeapText; }
  // Null reads as 0 and as the empty text.
  std::int32_t AsInteger() const {
    std::int32_t v = 0;
    if (IsInteger()) std::memcpy(&v, bytes_, sizeof v);
    return v;
  }
  std::string_view AsText() const {
    if (tag() == kHeapText || tag() == kArenaText) return {HeapPointer(), HeapLength()};
    if (tag() >= kInlineText0) return {reinterpret_cast<const char*>(bytes_), static_cast<std::size_t>(tag() - kInlineText0)};
    return {};
  }

  friend bool operator==(const FieldValue& a, const FieldValue& b) {
    if (a.IsText() || b.IsText()) return a.IsText() && b.IsText() && a.AsText() == b.AsText();
    return a.tag() == b.tag() && a.AsInteger() == b.AsInteger();
  }

 private:
  friend class TextArena;

  // bytes_[15] is the tag; inline text takes tags kInlineText0 + length (0..15). An arena text
  // points into bytes it does not own; a copy of it owns its own.
  static constexpr unsigned char kNull = 0, kInteger = 1, kHeapText = 2, kArenaText = 3, kInlineText0 = 4;
  static constexpr std::size_t kInlineMax = 15;

  unsigned char& tag() { return bytes_[15]; }
  unsigned char tag() const { return bytes_[15]; }
  char* HeapPointer() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t HeapLength() const {
    std::uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  static FieldValue InArena(const char* text, std::uint32_t length) {
    FieldValue f;
    std::memcpy(f.bytes_, &text, sizeof text);
    std::memcpy(f.bytes_ + sizeof text, &length, sizeof length);
    f.tag() = kArenaText;
    return f;
  }
  void SetText(std::string_view text) {
    if (text.size() <= kInlineMax) {
      std::memcpy(bytes_, text.data(), text.size());
      tag() = static_cast<unsigned char>(kInlineText0 + text.size());
      return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text value too long");
    char* p = new char[text.size()];
    std::memcpy(p, text.data(), text.size());
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    tag() = kHeapText;
  }
  void CopyFrom(const FieldValue& other) {
    if (other.tag() == kHeapText || other.tag() == kArenaText) {
      SetText(other.AsText());
    } else {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
  }
  void Release() {
    if (tag() == kHeapText) {
      WipeMemory(HeapPointer(), HeapLength());
      delete[] HeapPointer();
    }
    Forget();
  }
  // Null, with no trace of the text or pointer held (all zeros are null).
  void Forget() noexcept { WipeSmallBlock(bytes_, sizeof bytes_); }

  alignas(8) unsigned char bytes_[16]{};
};

static_assert(sizeof(FieldValue) == 16);

// The values of one record in field order.
using Row = std::vector<FieldValue>;

}  // namespace kelvane

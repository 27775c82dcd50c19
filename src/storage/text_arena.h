#pragma once
// The bytes of the long texts of rows loaded from a packet, kept in a few large blocks instead
// of one heap block per text: loading a large table then allocates per row, not per value.
//
// A value made here points into the arena, so only the row store that owns the arena may hold
// it; a copy is an ordinary value that owns its bytes. The bytes stay until the arena goes, also
// when the rows that used them are edited or deleted; then they are overwritten, as values are.
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/field_value.h"

namespace kelvane {

class TextArena {
 public:
  TextArena() = default;
  ~TextArena() { Wipe(); }
  TextArena(TextArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        free_(std::exchange(other.free_, nullptr)),
        left_(std::exchange(other.left_, 0)) {}
  TextArena& operator=(TextArena&& other) noexcept;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A text value of these bytes, held here when they do not fit inside the value.
  FieldValue Text(std::string_view text);
  // Takes over the bytes other holds; values pointing into them stay valid.
  void Adopt(TextArena&& other);

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  // Overwrites and frees every block.
  void Wipe() noexcept;

  std::vector<Block> blocks_;
  char* free_ = nullptr;  // the unused end of the newest regular block
  std::size_t left_ = 0;
};

}  // namespace kelvane

/*
 * Long texts are packed one after another into shared blocks, and the values returned are views
 * into them. Block bytes never move: growing, moving or adopting the block list passes on only the
 * pointers, so values stay valid until Wipe overwrites and frees the blocks.
 */
#include "storage/text_arena.h"

#include "storage/secure_memory.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kelvane {

FieldValue TextArena::Text(std::string_view text) {
  if (text.size() <= FieldValue::kInlineMax) return FieldValue::Text(text);
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text value too long");
  char* at;
  if (text.size() > kBlockSize / 8) {
    // A long memo gets a block of its own, so the regular block's free end is not wasted.
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(text.size()), text.size()});
    // free_ and left_ are untouched, so later short texts go on filling the earlier regular block.
    at = blocks_.back().bytes.get();
  } else {
    // Texts here are at most 8192 bytes, so a new block has room and the tail given up is under
    // 8192 bytes.
    if (left_ < text.size()) {
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(kBlockSize), kBlockSize});
      free_ = blocks_.back().bytes.get();
      left_ = kBlockSize;
    }
    at = free_;
    free_ += text.size();
    left_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return FieldValue::InArena(at, static_cast<std::uint32_t>(text.size()));
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
  if (this != &other) {
    Wipe();
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
  }
  return *this;
}

void TextArena::Wipe() noexcept {
  for (Block& block : blocks_) WipeMemory(block.bytes.get(), block.size);
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
}

void TextArena::Adopt(TextArena&& other) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  // The moved-from entries keep their sizes but hold null pointers, so they must go before other
  // is wiped.
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
}

}  // namespace kelvane

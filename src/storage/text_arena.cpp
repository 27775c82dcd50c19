#include "storage/text_arena.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace kelvane {

FieldValue TextArena::Text(std::string_view text) {
  if (text.size() <= FieldValue::kInlineMax) return FieldValue::Text(text);
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text value too long");
  char* at;
  if (text.size() > kBlockSize / 8) {
    // A long memo gets a block of its own, so the regular block's free end is not wasted.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    at = blocks_.back().get();
  } else {
    if (left_ < text.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      free_ = blocks_.back().get();
      left_ = kBlockSize;
    }
    at = free_;
    free_ += text.size();
    left_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return FieldValue::InArena(at, static_cast<std::uint32_t>(text.size()));
}

void TextArena::Adopt(TextArena&& other) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
}

}  // namespace kelvane

#pragma once
// The system clipboard as the vault document uses it.
#include <string_view>

namespace kelvane {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content by this plain text (Windows-1252 bytes).
  virtual void SetText(std::string_view text) = 0;
};

}  // namespace kelvane

#pragma once
// The system clipboard as the vault document uses it.
#include <string_view>

namespace kelvane {

// What a copy holds. Secrets (every kind but Text) are kept out of clipboard histories and cleared
// again after a while.
enum class ClipboardContent { Text, Password, CardNumber, Pin };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content by this plain text (Windows-1252 bytes).
  virtual void SetText(std::string_view text, ClipboardContent content) = 0;
};

}  // namespace kelvane

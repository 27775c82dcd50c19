/*
 * Writes a secret into note text with its mark repeated on each line, which lets the masking work
 * line by line without looking at neighbours.
 */
#include "storage/secret_note_lines.h"

namespace kelvane {

namespace {

constexpr std::string_view kMark = " (secret): ";

}  // namespace

std::string SecretNoteLines(std::string_view name, std::string_view value) {
  std::string out = std::string(name) + std::string(kMark);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one break: "a\r\nb" gives two secret lines, not three.
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += '\n';
      out += name;
      out += kMark;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MaskSecretNoteLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const bool cr = line.ends_with('\r');
    if (cr) line.remove_suffix(1);
    const std::size_t mark = line.find(kMark);
    // A line with nothing after the mark stays as it is, so no stars suggest a value.
    if (mark != std::string_view::npos && mark + kMark.size() < line.size()) {
      out += line.substr(0, mark + kMark.size());
      out += "********";
    } else {
      out += line;
    }
    if (cr) out += '\r';
    if (end < text.size()) out += '\n';
    // With no line feed left, this passes text.size() and ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace kelvane

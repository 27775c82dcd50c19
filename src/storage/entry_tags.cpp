#include "storage/entry_tags.h"

#include <algorithm>

#include "storage/errors.h"
#include "storage/text_codec.h"
#include "storage/text_compare.h"

namespace kelvane {

std::vector<std::string> ParseTags(std::string_view text) {
  std::vector<std::string> tags;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) tags.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tags;
}

void CheckTag(std::string_view tag) {
  const std::string quoted = "\"" + std::string(tag) + "\"";
  if (tag.find_first_not_of(" \t") == std::string_view::npos) throw EConvertError("A tag cannot be empty");
  if (!IsUtf8(tag)) throw EConvertError("The tag " + quoted + " is not valid UTF-8");
  if (tag.find_first_of("\r\n") != std::string_view::npos)
    throw EConvertError("The tag " + quoted + " is more than one line");
  if (tag.find_first_of(",;") != std::string_view::npos) {
    throw EConvertError("The tag " + quoted + " holds ',' or ';', which separate tags");
  }
}

bool HasTag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::any_of(tags.begin(), tags.end(),
                     [&](const std::string& t) { return SameTextIgnoringCase(t, tag); });
}

std::string FormatTags(const std::vector<std::string>& tags) {
  std::string text;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    CheckTag(tags[i]);
    for (std::size_t j = 0; j < i; ++j) {
      if (SameTextIgnoringCase(tags[j], tags[i]))
        throw EConvertError("The tag \"" + tags[i] + "\" is given twice");
    }
    if (i > 0) text += "\r\n";
    text += tags[i];
  }
  return text;
}

}  // namespace kelvane

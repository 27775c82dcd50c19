#pragma once
// The tags of an entry, kept in its "Tags" value (format 2 only): one tag per line, lines joined
// by CR LF. A tag is a non-empty UTF-8 text of one line, not only spaces, without ',' or ';' (the
// separators other programs' files and the listings use); no two tags of an entry are equal with
// letter case ignored (storage/text_compare.h), so "Ärger" and "ärger" are one tag.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The tags in their order; an empty text is no tags. Reads what FormatTags writes, and also lines
// ended by a bare LF; empty lines are skipped.
std::vector<std::string> ParseTags(std::string_view text);
// The value for tags; empty for none. Throws EConvertError naming the tag that is not one, or the
// second of two equal tags.
std::string FormatTags(const std::vector<std::string>& tags);
// Throws EConvertError naming tag when it cannot be a tag (see above).
void CheckTag(std::string_view tag);
// Whether tags holds tag, letter case ignored.
bool HasTag(const std::vector<std::string>& tags, std::string_view tag);

}  // namespace kelvane

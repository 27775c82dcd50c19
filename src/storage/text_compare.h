#pragma once
// Comparison of UTF-8 texts as a user expects them in sorted lists and searches: letter case is
// ignored by Unicode's simple case folding (so "É" matches "é", "Σ" matches "σ"), texts are then
// ordered by code point. The order is the same in every locale and for every front end, total and
// transitive (the table engine sorts by it), and for ASCII it is the order of earlier versions.
// Bytes that are not UTF-8 compare as themselves.
#include <string>
#include <string_view>

namespace kelvane {

// The text with every character case-folded (ICU's u_foldCase), as UTF-8; its byte order is the
// order of CollateText before its tie-break.
std::string FoldedText(std::string_view text);

// Letter case ignored first; texts equal that way are then ordered byte-wise, so the order is
// total: "apple" < "Banana" < "banana".
int CollateText(std::string_view a, std::string_view b);

// Equal when letter case is ignored.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// Whether needle occurs in haystack with letter case ignored (an empty needle always does).
bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle);

// ContainsIgnoringCase for one needle in many texts: the needle is folded once, each text into a
// buffer kept between texts. The buffer is wiped when the search goes, for the texts searched
// may be secrets.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view needle);
  ~FoldedSearch();
  FoldedSearch(const FoldedSearch&) = delete;
  FoldedSearch& operator=(const FoldedSearch&) = delete;
  bool FoundIn(std::string_view haystack);

 private:
  std::string needle_;
  std::string folded_;
};

}  // namespace kelvane

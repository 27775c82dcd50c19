#pragma once
// The field lists of the vault's tables, the rule for the ID of a new category, and category paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/local_dataset.h"

namespace kelvane {

// Each replaces the table's FieldItems by the list of its kind; Restructure (or Loaded) then
// gives the table that structure.
void DefineCategoryFields(FieldItemList& items);      // lcldtstPwdCat, lcldtstCardCat
void DefinePasswordFields(FieldItemList& items);      // lcldtstPwd
void DefineCardFields(FieldItemList& items);          // lcldtstCards, dtstTemp

// The ID for a new row of a category table: one more than the largest ID, and at least 2.
// Throws EDatabaseError when the largest is already the largest 32-bit integer, rather than
// wrap to a negative ID.
std::int32_t NewCategoryId(const ClientDataSet& categories);

// Category paths, one rule for the command line and every import: the names from the top level
// down, separated by '/' ("Web/Mail"); inside a name "\/" stands for '/' and "\\" for '\' (any
// other backslash for itself). Empty components (a leading, trailing or doubled '/') are dropped.
// Works on UTF-8 and Windows-1252 alike.
std::vector<std::string> SplitCategoryPath(std::string_view path);
// The names as a path that SplitCategoryPath reads back as the same names.
std::string JoinCategoryPath(const std::vector<std::string>& names);

}  // namespace kelvane

#pragma once
// The field lists of the vault's tables, the rule for the ID of a new category, and category paths.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field_value.h"
#include "storage/local_dataset.h"
#include "storage/vault_schema.h"

namespace kelvane {

// The fields only vault format 2 keeps (Format2FieldsOf, vault_schema.h) come last in every table,
// so that the older formats write a leading part of each row; a table read from an older file
// gets them added, empty.
bool IsFormat2Field(VaultTable table, std::string_view name);
// Whether any table has a format-2 field of that name.
bool IsFormat2FieldName(std::string_view name);
// How many leading fields of a table's layout the older formats write: those before its first
// format-2 field.
std::size_t OldFormatFieldCount(VaultTable table, const FieldDefs& fields);
// Appends the format-2 fields that fields lacks, and an empty value for each to every row.
void AddMissingFormat2Fields(VaultTable table, FieldDefs& fields, std::vector<Row>& rows);

// Each replaces the table's FieldItems by the list of its kind, format-2 fields included;
// Restructure (or Loaded) then gives the table that structure.
void DefineCategoryFields(FieldItemList& items);  // passwordCategories, cardCategories
void DefinePasswordFields(FieldItemList& items);  // passwordEntries
void DefineCardFields(FieldItemList& items);      // cardEntries, cardsBeingRead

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

/*
 * Builds the tables and rows the engine tests start from and reads columns back. The Make
 * functions fill the field list before calling Loaded, which creates the fields from it. The Add
 * functions append and post, so every row they add is logged as a change. Column walks from First
 * to Eof and so leaves the cursor on the last visible row.
 */
#pragma once
// Small tables for the engine tests.
#include <string>
#include <vector>

#include "storage/local_dataset.h"
#include "storage/vault_tables.h"

namespace kelvane::testing {

inline void MakeCategories(LocalDataSet& t) {
  DefineCategoryFields(t.FieldItems());
  t.Loaded();
}

inline void MakePasswords(LocalDataSet& t) {
  DefinePasswordFields(t.FieldItems());
  t.Loaded();
}

inline void AddCategory(ClientDataSet& t, int id, const std::string& description, int parent) {
  t.Append();
  t.FieldByName("ID").SetAsInteger(id);
  t.FieldByName("Description").SetAsString(description);
  t.FieldByName("Parent").SetAsInteger(parent);
  t.Post();
}

inline void AddEntry(ClientDataSet& t, const std::string& description, int category, const std::string& url = "") {
  t.Append();
  t.FieldByName("Description").SetAsString(description);
  t.FieldByName("Category").SetAsInteger(category);
  t.FieldByName("URL").SetAsString(url);
  t.Post();
}

// The values of one field over the visible rows, in order (moves the cursor).
inline std::vector<std::string> Column(ClientDataSet& t, const std::string& field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
  return out;
}

}  // namespace kelvane::testing

#pragma once
// Small vault tables for the tree and list tests, built without a vault document (which would
// write its changes to a file when it goes).
#include <initializer_list>
#include <string>

#include "storage/data_source.h"
#include "storage/local_dataset.h"
#include "storage/vault_tables.h"

namespace kelvane::test {

struct CategoryRow {
  int id;
  std::string description;
  int parent;
};

struct PasswordRow {
  std::string description;
  int category = 0;
  std::string account = {};
  std::string password = {};
  std::string url = {};
};

struct CardRow {
  std::string description;
  std::string number = {};
  std::string pin = {};
  int category = 0;
};

struct VaultTables {
  VaultTables();

  void AddCategories(std::initializer_list<CategoryRow> rows);
  void AddPasswords(std::initializer_list<PasswordRow> rows);
  void AddCards(std::initializer_list<CardRow> rows);

  LocalDataSet pwdCat, pwd, cardCat, cards;
  DataSetSource passwordCategorySource{&pwdCat}, passwordSource{&pwd}, cardCategorySource{&cardCat},
      cardSource{&cards};
};

// Adds one row to a table and posts it; a null value for a field whose text is empty.
void AddCategory(ClientDataSet& table, const CategoryRow& row);
void AddPassword(ClientDataSet& table, const PasswordRow& row);

}  // namespace kelvane::test

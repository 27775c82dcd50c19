/*
 * Builds the password and card tables, each with its category table, and fills them from short row
 * lists. The constructor defines the fields and names the tables, so rows can be added right after
 * it. Each Add function appends a row, sets its fields by name and posts it, in the order of the
 * list.
 */
#include "tree_grid_tables.h"

namespace kelvane::test {

VaultTables::VaultTables() {
  DefineCategoryFields(pwdCat.FieldItems());
  DefinePasswordFields(pwd.FieldItems());
  DefineCategoryFields(cardCat.FieldItems());
  DefineCardFields(cards.FieldItems());
  // Runs once the fields of all four tables are defined, as the structure is made from them.
  for (LocalDataSet* t : {&pwdCat, &pwd, &cardCat, &cards}) t->Restructure();
  pwd.Name = "lcldtstPwd";
  pwdCat.Name = "lcldtstPwdCat";
  cards.Name = "lcldtstCards";
  cardCat.Name = "lcldtstCardCat";
}

void AddCategory(ClientDataSet& table, const CategoryRow& row) {
  table.Append();
  table.FieldByName("ID").SetAsInteger(row.id);
  table.FieldByName("Description").SetAsString(row.description);
  table.FieldByName("Parent").SetAsInteger(row.parent);
  table.Post();
}

void AddPassword(ClientDataSet& table, const PasswordRow& row) {
  table.Append();
  table.FieldByName("Description").SetAsString(row.description);
  table.FieldByName("Category").SetAsInteger(row.category);
  table.FieldByName("Account").SetAsString(row.account);
  table.FieldByName("Password").SetAsString(row.password);
  table.FieldByName("URL").SetAsString(row.url);
  table.Post();
}

void VaultTables::AddCategories(std::initializer_list<CategoryRow> rows) {
  for (const CategoryRow& r : rows) AddCategory(pwdCat, r);
}

void VaultTables::AddPasswords(std::initializer_list<PasswordRow> rows) {
  for (const PasswordRow& r : rows) AddPassword(pwd, r);
}

// A card given by its description alone still has the other fields set, from the row's defaults.
void VaultTables::AddCards(std::initializer_list<CardRow> rows) {
  for (const CardRow& r : rows) {
    cards.Append();
    cards.FieldByName("Description").SetAsString(r.description);
    cards.FieldByName("Number").SetAsString(r.number);
    cards.FieldByName("Pin").SetAsString(r.pin);
    cards.FieldByName("Category").SetAsInteger(r.category);
    cards.Post();
  }
}

}  // namespace kelvane::test

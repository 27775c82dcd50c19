#include "tree_grid_tables.h"

#include "vault_builder.h"

namespace kelvane::test {

VaultTables::VaultTables() {
  DefineCategoryFields(pwdCat.FieldItems());
  DefinePasswordFields(pwd.FieldItems());
  DefineCategoryFields(cardCat.FieldItems());
  DefineCardFields(cards.FieldItems());
  for (LocalDataSet* t : {&pwdCat, &pwd, &cardCat, &cards}) t->Restructure();
  pwd.Name = "lcldtstPwd";
  pwdCat.Name = "lcldtstPwdCat";
  cards.Name = "lcldtstCards";
  cardCat.Name = "lcldtstCardCat";
}

void AddCategory(ClientDataSet& table, const CategoryRow& row) {
  AddRow(table, {{"ID", std::to_string(row.id)}, {"Description", row.description}, {"Parent", std::to_string(row.parent)}});
}

void AddPassword(ClientDataSet& table, const PasswordRow& row) {
  AddRow(table, {{"Description", row.description},
                 {"Category", std::to_string(row.category)},
                 {"Account", row.account},
                 {"Password", row.password},
                 {"URL", row.url}});
}

void VaultTables::AddCategories(std::initializer_list<CategoryRow> rows) {
  for (const CategoryRow& r : rows) AddCategory(pwdCat, r);
}

void VaultTables::AddPasswords(std::initializer_list<PasswordRow> rows) {
  for (const PasswordRow& r : rows) AddPassword(pwd, r);
}

void VaultTables::AddCards(std::initializer_list<CardRow> rows) {
  for (const CardRow& r : rows) {
    AddRow(cards, {{"Description", r.description},
                   {"Number", r.number},
                   {"Pin", r.pin},
                   {"Category", std::to_string(r.category)}});
  }
}

}  // namespace kelvane::test

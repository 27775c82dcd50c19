#include "storage/vault_tables.h"

namespace kelvane {

void DefineCategoryFields(TFieldItems& items) {
  items.Clear();
  items.Add("ID", FieldType::ftInteger);
  items.Add("Description", FieldType::ftString, 60);
  items.Add("Parent", FieldType::ftInteger);
}

void DefinePasswordFields(TFieldItems& items) {
  items.Clear();
  items.Add("Description", FieldType::ftString, 60);
  items.Add("Password", FieldType::ftString, 60);
  items.Add("CustomerID", FieldType::ftString, 15);
  items.Add("LastAccessed", FieldType::ftDate);
  items.Add("URL", FieldType::ftString, 120);
  items.Add("User1", FieldType::ftString, 60);
  items.Add("User2", FieldType::ftString, 60);
  items.Add("Account", FieldType::ftString, 60);
  items.Add("Category", FieldType::ftInteger);
  items.Add("Notes", FieldType::ftMemo, 30);
}

void DefineCardFields(TFieldItems& items) {
  items.Clear();
  items.Add("Number", FieldType::ftString, 25);
  items.Add("Expiration", FieldType::ftString, 12);
  items.Add("Description", FieldType::ftString, 30);
  items.Add("CustSvcPhone", FieldType::ftString, 15);
  items.Add("User1", FieldType::ftString, 20);
  items.Add("User2", FieldType::ftString, 20);
  items.Add("Notes", FieldType::ftMemo, 10);
  items.Add("Pin", FieldType::ftString, 12);
  items.Add("Category", FieldType::ftInteger);
}

}  // namespace kelvane

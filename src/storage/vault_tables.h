#pragma once
// The field lists of the vault's tables.
#include "storage/local_dataset.h"

namespace kelvane {

// Each replaces the table's FieldItems by the list of its kind; Restructure (or Loaded) then
// gives the table that structure.
void DefineCategoryFields(TFieldItems& items);      // lcldtstPwdCat, lcldtstCardCat
void DefinePasswordFields(TFieldItems& items);      // lcldtstPwd
void DefineCardFields(TFieldItems& items);          // lcldtstCards, dtstTemp

}  // namespace kelvane

#pragma once
// Copying rows between tables of different structure, by field name.
#include "storage/dataset.h"

namespace kelvane {

// Replaces Dest's rows by copies of Source's, field by field where the names match (letter case
// ignored), values passing as text. Dest keeps its own structure (Source's when it has none);
// Dest fields Source lacks keep what Dest's new-row handler gave them. Each row is appended and
// posted, so Dest's handlers run and the copies stand in its change log as insertions.
// Source is left at its end.
void CopyRecordsByName(ClientDataSet& Source, ClientDataSet& Dest);

}  // namespace kelvane

#pragma once
// The documents that ls, show, search and analyze print with --json, for scripts (their keys are
// described in docs/cli-json.md), members in the order written. Secrets are null in them unless
// revealed; never "********".
#include <nlohmann/json.hpp>
#include <string>

#include "cli/category_paths.h"
#include "storage/dataset.h"

namespace kelvane::cli {

// An entry as every document names it: {"number" (as ls numbers it), "kind" ("password" or
// "card"), "uuid" (null when the vault keeps none), "description", "category" (its path)}.
nlohmann::ordered_json EntryReference(const ClientDataSet& entries, bool cards,
                                      const CategoryIndex& categories, int position);
// An entry as ls and search list it: its reference, and its account (a card's expiration) as the
// text listing's last column.
nlohmann::ordered_json ListedEntry(const ClientDataSet& entries, bool cards, const CategoryIndex& categories,
                                   int position);
// A category: {"kind", "path", "uuid"}; id 0 is the top level, path "" and uuid null.
nlohmann::ordered_json CategoryReference(const ClientDataSet& categoryTable, bool cards,
                                         const CategoryIndex& categories, int id);
// Every field of the entry at position, as show --json prints it; secrets are null unless reveal.
// entryName names it in errors. Throws CliError when a value of it cannot be read.
nlohmann::ordered_json EntryDocument(const ClientDataSet& entries, bool cards,
                                     const CategoryIndex& categories, int position, bool reveal,
                                     const std::string& entryName);

// Prints the document on stdout as UTF-8, one line per member, then overwrites every string of it
// and of the text printed (a revealed one holds secrets). Throws CliError, before printing
// anything, when a text in it is not valid UTF-8.
void PrintJsonDocument(nlohmann::ordered_json& document);

}  // namespace kelvane::cli

#pragma once
// What a reader of another program's export found, in that file's own terms (UTF-8), before
// anything is fitted into the vault's tables (vault_import.h).
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::interchange {

// A file that cannot be read as the format it was given as. The text names the place.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value without a field of its own in the vault; it goes into Notes as "Name: value".
struct NamedValue {
  std::string name, value;
};

struct ImportedEntry {
  enum class Kind { Password, Card };
  Kind kind = Kind::Password;
  std::string origin;                 // how the report names the entry: "\"Title\" in Group/Sub"
  std::vector<std::string> category;  // the path from the top level down; empty: no category
  std::string description, notes;
  // password entries
  std::string account, password, url;
  // card entries
  std::string number, expiration;
  std::vector<NamedValue> extras;     // in the order found
  std::vector<std::string> dropped;   // what the vault cannot hold at all, said in the report
};

// An entry the reader leaves out on purpose, and why.
struct SkippedEntry {
  std::string origin, why;
};

struct ImportedEntries {
  std::vector<ImportedEntry> entries;
  std::vector<SkippedEntry> skipped;
};

}  // namespace kelvane::interchange

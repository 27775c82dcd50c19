#pragma once
// What a reader of another program's export found, in that file's own terms (UTF-8), before
// anything is fitted into the vault's tables (vault_import.h).
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "storage/vault_tables.h"

namespace kelvane::interchange {

// A file that cannot be read as the format it was given as. The text names the place.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A group or folder. Entries and categories name a category by its index in
// ImportedEntries::categories, so that a deep tree costs each entry one number rather than a copy
// of its path.
struct ImportedCategory {
  std::string name;
  int parent = -1;     // the index of the category it is in, always lower; -1: the top level
  bool cards = false;  // made among the card categories when no entry is filed in or below it
  std::string uuid;    // the file's identity of it, as the tables hold a UUID; "": none (a new one is made)
};

// A value without a field of its own in the vault; it goes into Notes as "Name: value", or as a
// secret line "Name (secret): value" (storage/secret_note_lines.h) when it is a secret. One the
// file holds as a field of the user's own (custom) becomes a custom field of the entry where the
// vault can keep it there, a protected one when it is a secret.
struct NamedValue {
  std::string name, value;
  bool secret = false;
  bool custom = false;
};

// A file kept with an entry, its bytes as the file holds them once decoded.
struct ImportedAttachment {
  std::string name, bytes;
};

struct ImportedEntry {
  enum class Kind { Password, Card };
  Kind kind = Kind::Password;
  std::string origin;  // how the report names the entry, without its category: "\"Title\"", "line 3 \"Title\""
  int category = -1;   // index into ImportedEntries::categories; -1: no category
  std::string skipped; // why the reader leaves the entry out; empty: it is imported
  std::string uuid;    // the file's identity of it, as the tables hold a UUID; "": none (a new one is made)
  std::string description, notes, user1, user2;
  std::vector<std::string> tags;  // as the file has them, in its order
  std::string expires;            // "YYYY-MM-DD", or the file's text when it is no such date
  // password entries
  std::string account, password, url, customerId;
  std::string lastAccessed;  // "YYYY-MM-DD", or the file's text when it is no such date
  // card entries
  std::string number, expiration, pin, phone, cardHolder, securityCode;
  // An otpauth:// URI, or what the file holds as one; one that does not check goes into Notes.
  std::string oneTimePassword;
  std::vector<NamedValue> extras;     // in the order found
  std::vector<ImportedAttachment> attachments;  // in the order found
  std::vector<std::string> dropped;   // what the vault cannot hold at all, said in the report
  // Earlier versions of the entry, newest first, each with the time it was replaced
  // ("YYYY-MM-DDTHH:MM:SSZ"); their own history, category and origin are not used.
  std::vector<ImportedEntry> history;
  std::string replaced;
};

// Something of the file outside its entries that is not imported as it was, and why.
struct Remark {
  std::string subject, why;  // "group \"Internet\"", "its notes are not imported: ..."
};

struct ImportedEntries {
  std::vector<ImportedCategory> categories;
  std::vector<ImportedEntry> entries;  // in file order, those the reader leaves out too
  std::vector<Remark> remarks;         // in file order

  // The category path as the report names it (ReportedPath).
  std::string ReportedPathOf(int category) const;
  // How the report names an entry: its origin and, when it has one, " in " its category path.
  std::string NameOf(const ImportedEntry& entry) const;
};

// A category path as the report names it, from count names of which nameAt(0) is the innermost:
// whole when it is short, else "..." and the innermost names that fit in about kReportedPathLength
// bytes, so that a report grows with its lines and not with the depth of their categories.
inline constexpr std::size_t kReportedPathLength = 200;
template <class NameAt>
std::string ReportedPath(std::size_t count, NameAt nameAt) {
  std::vector<std::string> names;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = nameAt(i);
    if (i > 0 && length + name.size() > kReportedPathLength) {
      names.emplace_back("...");
      break;
    }
    length += name.size() + 1;
    names.push_back(name);
  }
  std::reverse(names.begin(), names.end());
  return JoinCategoryPath(names);
}

// Finds categories by their path of names in a category list, adding those missing, for the
// files that name an entry's place by its path.
class CategoryPaths {
 public:
  explicit CategoryPaths(std::vector<ImportedCategory>& categories) : categories_(categories) {}
  int Find(const std::vector<std::string>& names);  // -1 for no names

 private:
  std::vector<ImportedCategory>& categories_;
  std::map<std::pair<int, std::string>, int> childOfName_;  // (parent, name) -> category
};

}  // namespace kelvane::interchange

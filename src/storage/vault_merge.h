#pragma once
// The three-way merge of two versions of one vault against the version both started from (the
// base), or the two-way union when there is no base.
//
// Entries and categories that carry the same UUID on both sides are one and the same: an entry
// merges field by field against its base version (a field changed on one side is taken from it;
// when both changed one field differently, both versions are kept and theirs gets a new UUID), and
// a category of theirs that ours holds under another ID takes ours' ID. Rows without such a match
// (rows read from an older format, whose UUIDs are made anew at each reading) merge by the rules
// below, which look at everything but the UUID; a row kept from ours keeps its UUID.
//
// Entries without a UUID match merge as multisets of whole rows: for each distinct
// row, what each side did to its count since the base is applied; when both sides added (or both
// removed) copies of the same row, that counts once. So a row either side added is kept, a row one
// side deleted and the other kept unchanged goes, a row changed on one side and deleted on the
// other survives in its changed form, and a row changed differently on both sides appears in both
// versions. Without a base every row of either side is kept, exact duplicates once.
//
// Categories merge by ID: a change of one side wins over an unchanged other side; a change on both
// sides takes each field from the side that changed it (ours where both did); a change wins over a
// deletion. A category both sides added under the same ID with different content keeps ours, and
// theirs gets a new ID, its entries and sub-categories following it. A parent cycle that the two
// sides' moves make together is broken by moving the node that theirs moved to the root (Parent
// 0). Entries and sub-categories whose category the merge deleted go to no category (0), as the
// program's own deletion does.
//
// Where both sides changed one thing, or one changed what the other deleted, the merge decides as
// above and reports a MergeConflict naming it and what was kept.
//
// The result is expressed as edits of ours: which of its rows go and which rows are appended.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"

namespace kelvane {

// One table's rows in natural order, borrowed from wherever they live.
using TableRows = std::vector<const Row*>;

// A category table and the entry table filed in it (password or card).
struct CategorizedRows {
  TableRows categories;
  TableRows entries;
};

// Where the merge finds what it needs in the rows.
struct MergeColumns {
  int categoryId = 0;      // "ID" of a category
  int categoryName = 1;    // "Description" of a category
  int categoryParent = 2;  // "Parent" of a category; 0 is the root
  int entryCategory = 8;   // "Category" of an entry; 0 is none
  int entryName = 0;       // the entry's name ("Description"), which pairs a change's two halves
  int categoryUuid = -1;   // "UUID" of a category, -1 when the table has none
  int entryUuid = -1;      // "UUID" of an entry, -1 when the table has none
  int entryHistory = -1;   // "History" of an entry, -1 when the table has none
  const FieldDefs* entryFields = nullptr;  // the entries' fields, for a version kept in History
};

// What a merge does to one of our tables: the rows at these positions (ascending) go, and these
// rows are appended in this order.
struct TableEdits {
  std::vector<std::size_t> removed;
  std::vector<Row> added;
};

// Rows the merge brought into ours (added), replaced by another version (changed), or took out
// (removed). A removed and an added row count as one change when they share their key: the ID of
// a category, the name of an entry.
struct MergeCounts {
  int added = 0;
  int changed = 0;
  int removed = 0;
  MergeCounts& operator+=(const MergeCounts& other);
  bool Empty() const { return added == 0 && changed == 0 && removed == 0; }
  friend bool operator==(const MergeCounts&, const MergeCounts&) = default;
};

// Something both sides changed, or one changed and the other deleted, and what the merge kept.
struct MergeConflict {
  enum class Kind {
    RenamedOnBoth,      // a category renamed differently on both sides: ours' name kept
    MovedOnBoth,        // a category moved to different parents on both sides: ours' place kept
    ChangedAndDeleted,  // changed on one side (oursChanged), deleted on the other: the changed version kept
    InDeletedCategory,  // filed by one side (oursChanged) under a category the other deleted: now under none
    MovedIntoLoop,      // a category whose move on theirs made a parent loop with ours' moves: now at the top
    ChangedOnBoth,      // an entry changed differently on both sides: both versions kept
    HeldDifferently,    // without a base: an entry the two sides hold with different content: both kept
  };
  Kind kind = Kind::ChangedOnBoth;
  bool category = false;     // a category, else an entry
  bool cards = false;        // of the card tables, else of the password tables
  bool oursChanged = false;  // ChangedAndDeleted, InDeletedCategory: the side that changed or filed it is ours
  std::string name;          // the category's or entry's name, as the row holds it
  // RenamedOnBoth: the names ours and theirs gave it; InDeletedCategory: oursText names the category deleted.
  std::string oursText, theirsText;
};

struct CategorizedMerge {
  TableEdits categories;
  TableEdits entries;
  MergeCounts counts;
  std::vector<MergeConflict> conflicts;  // categories first, each table in the order of ours then theirs
};

// Merges theirs into ours against base (null: the two-way union).
CategorizedMerge MergeCategorized(const CategorizedRows* base, const CategorizedRows& ours,
                                  const CategorizedRows& theirs, const MergeColumns& columns);

// One version of a whole vault.
struct VaultVersion {
  CategorizedRows passwords;
  CategorizedRows cards;
  std::string masterPassword;
};

// A vault's tables and master password as owned copies: the base of later merges.
struct VaultSnapshot {
  std::vector<Row> passwordCategories, passwordEntries, cardCategories, cardEntries;
  std::string masterPassword;
  // The snapshot as a merge reads it (borrowed from the snapshot).
  VaultVersion View() const;
};

// How the master passwords of the two sides met. A merge never weakens protection: it never drops
// a master password, and file times (a copy only copied or touched looks new) decide nothing.
enum class PasswordOutcome {
  Same,           // both agree, or only ours changed it since the base: ours
  TheirsChanged,  // only theirs changed it since the base, to a password: theirs
  OnlyTheirs,     // ours has none, theirs has one, and the base does not show that ours removed it: theirs
  TheirsHasNone,  // theirs has none, and the base does not show that ours set it: ours
  Undecided,      // both have one, they differ, and nothing tells which is newer: ours, unless the user chooses
};

struct VaultMerge {
  CategorizedMerge passwords;
  CategorizedMerge cards;
  PasswordOutcome password = PasswordOutcome::Same;
  std::string masterPassword;  // the password the merged vault has
  MergeCounts Counts() const;
  // The conflicts of the password tables, then those of the card tables.
  std::vector<MergeConflict> Conflicts() const;
};

// Merges theirs into ours; the master password as PasswordOutcome gives.
VaultMerge MergeVaults(const VaultVersion* base, const VaultVersion& ours, const VaultVersion& theirs,
                       const MergeColumns& passwordColumns, const MergeColumns& cardColumns);

// "3 added, 1 changed, 2 removed", leaving out the kinds that are 0; "no changes" when all are.
std::string DescribeCounts(const MergeCounts& counts);

// One conflict in a sentence, such as: password entry "Bank": changed both here and on disk; both
// versions kept. oursPlace and theirsPlace say where each version is ("in \"v.kvl\"", "here"); the
// names go in as they are.
std::string DescribeConflict(const MergeConflict& conflict, std::string_view oursPlace, std::string_view theirsPlace);

}  // namespace kelvane

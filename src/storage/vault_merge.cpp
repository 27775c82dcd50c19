#include "storage/vault_merge.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "storage/entry_history.h"
#include "storage/errors.h"
#include "storage/field_def.h"
#include "storage/row_uuid.h"
#include "storage/secure_memory.h"

namespace kelvane {

MergeCounts& MergeCounts::operator+=(const MergeCounts& other) {
  added += other.added;
  changed += other.changed;
  removed += other.removed;
  return *this;
}

VaultVersion VaultSnapshot::View() const {
  const auto view = [](const std::vector<Row>& rows) {
    TableRows borrowed;
    borrowed.reserve(rows.size());
    for (const Row& row : rows) borrowed.push_back(&row);
    return borrowed;
  };
  VaultVersion version;
  version.passwords = {view(passwordCategories), view(passwordEntries)};
  version.cards = {view(cardCategories), view(cardEntries)};
  version.masterPassword = masterPassword;
  return version;
}

MergeCounts VaultMerge::Counts() const {
  MergeCounts total = passwords.counts;
  total += cards.counts;
  return total;
}

std::vector<MergeConflict> VaultMerge::Conflicts() const {
  std::vector<MergeConflict> all = passwords.conflicts;
  all.insert(all.end(), cards.conflicts.begin(), cards.conflicts.end());
  return all;
}

std::string DescribeConflict(const MergeConflict& conflict, std::string_view oursPlace, std::string_view theirsPlace) {
  using Kind = MergeConflict::Kind;
  const std::string ours(oursPlace), theirs(theirsPlace);
  const std::string& changer = conflict.oursChanged ? ours : theirs;
  const std::string& other = conflict.oursChanged ? theirs : ours;
  std::string text = std::string(conflict.cards ? "card " : "password ") + (conflict.category ? "category" : "entry") +
                     " \"" + conflict.name + "\": ";
  switch (conflict.kind) {
    case Kind::RenamedOnBoth:
      return text + "renamed \"" + conflict.oursText + "\" " + ours + " and \"" + conflict.theirsText + "\" " + theirs +
             "; kept \"" + conflict.oursText + "\"";
    case Kind::MovedOnBoth: return text + "moved both " + ours + " and " + theirs + "; kept where it is " + ours;
    case Kind::ChangedAndDeleted:
      return text + "changed " + changer + " and deleted " + other + "; kept the changed version";
    case Kind::InDeletedCategory:
      return text + (conflict.category ? "placed under \"" : "filed in category \"") + conflict.oursText + "\" " +
             changer + ", which was deleted " + other + (conflict.category ? "; now at the top level" : "; now in no category");
    case Kind::MovedIntoLoop:
      return text + "its move " + theirs + " made a loop with the moves " + ours + "; now at the top level";
    case Kind::ChangedOnBoth: return text + "changed both " + ours + " and " + theirs + "; both versions kept";
    case Kind::HeldDifferently: return text + "held differently " + ours + " and " + theirs + "; both versions kept";
  }
  return text;
}

std::string DescribeCounts(const MergeCounts& counts) {
  std::string text;
  const auto part = [&text](int count, const char* what) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + what;
  };
  part(counts.added, "added");
  part(counts.changed, "changed");
  part(counts.removed, "removed");
  return text.empty() ? "no changes" : text;
}

namespace {

// One value's hash: its kind and its content.
std::size_t HashValue(const FieldValue& value) {
  if (value.IsText()) return std::hash<std::string_view>{}(value.AsText()) ^ 0x51ed270b27a2c4a5ULL;
  if (value.IsInteger()) return static_cast<std::uint32_t>(value.AsInteger()) * 0xff51afd7ed558ccdULL + 1;
  return 0x2545f4914f6cdd1dULL;
}

// Whether two rows hold the same in every column but skip (-1: in every column).
bool SameRow(const Row& a, const Row& b, int skip) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (static_cast<int>(c) != skip && !(a[c] == b[c])) return false;
  }
  return true;
}

// Whole rows as keys of a hash table, but for the column skip: the UUID, which a row of an older
// format gets anew at each reading.
struct RowHash {
  int skip = -1;
  std::size_t operator()(const Row* row) const {
    std::size_t h = 0x9e3779b97f4a7c15ULL;
    for (std::size_t c = 0; c < row->size(); ++c) {
      if (static_cast<int>(c) != skip)
        h ^= HashValue((*row)[c]) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
};
struct RowEqual {
  int skip = -1;
  bool operator()(const Row* a, const Row* b) const { return SameRow(*a, *b, skip); }
};

std::int32_t IntegerAt(const Row& row, int column) {
  const auto c = static_cast<std::size_t>(column);
  return c < row.size() ? row[c].AsInteger() : 0;
}

// A row's text in column, "" when it holds none.
std::string_view TextAt(const Row& row, int column) {
  const auto c = static_cast<std::size_t>(column);
  return c < row.size() && row[c].IsText() ? row[c].AsText() : std::string_view();
}

// A row's UUID, "" when the table has none or the row holds none.
std::string_view UuidAt(const Row& row, int column) {
  return column < 0 ? std::string_view() : TextAt(row, column);
}

void SetIntegerAt(Row& row, int column, std::int32_t value) {
  const auto c = static_cast<std::size_t>(column);
  if (c < row.size()) row[c] = FieldValue::Integer(value);
}

// The rows of one side with some of them replaced by adjusted copies, which it owns.
struct AdjustedRows {
  TableRows rows;
  std::deque<Row> copies;
  void Replace(std::size_t position, Row row) {
    copies.push_back(std::move(row));
    rows[position] = &copies.back();
  }
};

// Counts the edits of ours: a removed and an added row with the same UUID, else the same key, are
// one change.
MergeCounts CountEdits(const TableRows& ours, const TableEdits& edits, int keyColumn, int uuidColumn) {
  const auto key = [keyColumn](const Row& row) -> const FieldValue* {
    const auto c = static_cast<std::size_t>(keyColumn);
    return c < row.size() ? &row[c] : nullptr;
  };
  struct KeyHash {
    std::size_t operator()(const FieldValue* v) const { return v ? HashValue(*v) : 0; }
  };
  struct KeyEqual {
    bool operator()(const FieldValue* a, const FieldValue* b) const { return a && b ? *a == *b : a == b; }
  };
  std::unordered_map<std::string_view, std::size_t> removedOfUuid;  // UUID -> index into edits.removed
  for (std::size_t r = 0; r < edits.removed.size(); ++r) {
    if (const std::string_view uuid = UuidAt(*ours[edits.removed[r]], uuidColumn); !uuid.empty()) {
      removedOfUuid.emplace(uuid, r);
    }
  }
  std::vector<bool> paired(edits.removed.size(), false);
  std::vector<const Row*> unpairedAdded;
  MergeCounts counts;
  for (const Row& row : edits.added) {
    const auto it = removedOfUuid.find(UuidAt(row, uuidColumn));
    if (it == removedOfUuid.end() || paired[it->second]) {
      unpairedAdded.push_back(&row);
      continue;
    }
    paired[it->second] = true;
    ++counts.changed;
  }
  std::unordered_multiset<const FieldValue*, KeyHash, KeyEqual> removedKeys;
  for (std::size_t r = 0; r < edits.removed.size(); ++r) {
    if (!paired[r]) removedKeys.insert(key(*ours[edits.removed[r]]));
  }
  for (const Row* row : unpairedAdded) {
    if (const auto it = removedKeys.find(key(*row)); it != removedKeys.end()) {
      removedKeys.erase(it);
      ++counts.changed;
    } else {
      ++counts.added;
    }
  }
  counts.removed = static_cast<int>(removedKeys.size());
  return counts;
}

// What each side did to a count since the base, combined: a change of one side stands; changes of
// both in the same direction count once (the larger); opposite changes both apply.
int MergedCount(int base, int ours, int theirs) {
  const int dOurs = ours - base, dTheirs = theirs - base;
  if (dOurs >= 0 && dTheirs >= 0) return base + std::max(dOurs, dTheirs);
  if (dOurs <= 0 && dTheirs <= 0) return base + std::min(dOurs, dTheirs);
  return base + dOurs + dTheirs;
}

// Where the entries' merge finds their name and category, and the categories the merge deleted
// (with the base row that names each).
struct EntryContext {
  int nameColumn, categoryColumn, categoryNameColumn, uuidColumn, historyColumn;
  const FieldDefs* fields;
  const std::unordered_map<std::int32_t, const Row*>& baseCategories;
  const std::unordered_set<std::int32_t>& deletedCategories;
};

// Into merged's History, the versions of theirs' too.
void JoinHistories(Row& merged, const Row& theirs, std::size_t history, const FieldDefs& fields) {
  if (theirs[history].IsNull() || merged[history] == theirs[history]) return;
  try {
    std::string text =
        MergeEntryHistories(merged[history].IsText() ? merged[history].AsText() : std::string_view(),
                            theirs[history].AsText(), TextLimit(fields[history]));
    merged[history] = text.empty() ? FieldValue() : FieldValue::Text(text);
    WipeText(text);
  } catch (const EConvertError&) {
    // A history that cannot be read stays as ours has it; the entries' values are merged still.
  }
}

// The entry multiset merge; entries filed under a deleted category go to category 0. Conflicts are
// found by name: a base row both sides replaced (changed both) or one side replaced and the other
// dropped (changed and deleted); without a base, one name held with different rows on the two sides.
TableEdits MergeEntries(const TableRows* base, const TableRows& allOurs, const TableRows& allTheirs,
                        const EntryContext& context, std::vector<MergeConflict>& conflicts) {
  const int categoryColumn = context.categoryColumn;
  const int uuidColumn = context.uuidColumn;
  const std::unordered_set<std::int32_t>& moveToNone = context.deletedCategories;

  // Entries both sides hold under one UUID are matched; the rest (ours, theirs, rest of base) merge
  // as multisets.
  struct Match {
    const Row* base = nullptr;
    const Row* theirs = nullptr;
  };
  std::unordered_map<std::string_view, Match> matched;
  if (uuidColumn >= 0) {
    std::unordered_map<std::string_view, const Row*> theirsOfUuid;
    for (const Row* row : allTheirs) {
      if (const std::string_view uuid = UuidAt(*row, uuidColumn); !uuid.empty())
        theirsOfUuid.emplace(uuid, row);
    }
    for (const Row* row : allOurs) {
      const std::string_view uuid = UuidAt(*row, uuidColumn);
      if (const auto it = theirsOfUuid.find(uuid); !uuid.empty() && it != theirsOfUuid.end()) {
        matched.emplace(uuid, Match{nullptr, it->second});
      }
    }
    if (base) {
      for (const Row* row : *base) {
        if (const auto it = matched.find(UuidAt(*row, uuidColumn)); it != matched.end() && !it->second.base) {
          it->second.base = row;
        }
      }
    }
  }
  const auto isMatched = [&](const Row* row) {
    return !matched.empty() && matched.count(UuidAt(*row, uuidColumn)) > 0;
  };
  TableRows ours, theirs, restOfBase;
  for (const Row* row : allOurs) {
    if (!isMatched(row)) ours.push_back(row);
  }
  for (const Row* row : allTheirs) {
    if (!isMatched(row)) theirs.push_back(row);
  }
  if (base) {
    for (const Row* row : *base) {
      if (!isMatched(row)) restOfBase.push_back(row);
    }
    base = &restOfBase;
  }

  struct Tally {
    int base = 0, ours = 0, theirs = 0, quota = 0;
  };
  std::unordered_map<const Row*, Tally, RowHash, RowEqual> tallies(ours.size() + theirs.size() / 8 + 16,
                                                                   RowHash{uuidColumn}, RowEqual{uuidColumn});
  for (const Row* row : ours) ++tallies[row].ours;
  for (const Row* row : theirs) ++tallies[row].theirs;
  if (base) {
    // A base row that neither side holds any more has nothing to contribute.
    for (const Row* row : *base) {
      if (const auto it = tallies.find(row); it != tallies.end()) ++it->second.base;
    }
  }
  for (auto& [row, tally] : tallies) tally.quota = MergedCount(tally.base, tally.ours, tally.theirs);

  // What each side did under each name, names in the order ours, theirs, base first show them.
  struct NameSides {
    bool bothDropped = false, oursOnly = false, theirsOnly = false;
  };
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, NameSides> sides;
  std::unordered_set<const Tally*> visited;
  const auto visit = [&](const Row* row) {
    const auto [slot, fresh] = sides.try_emplace(TextAt(*row, context.nameColumn));
    if (fresh) names.push_back(slot->first);
    NameSides& side = slot->second;
    const auto it = tallies.find(row);
    if (it == tallies.end()) {  // a base row neither side holds
      side.bothDropped = true;
      return;
    }
    const Tally& tally = it->second;
    if (!visited.insert(&tally).second) return;
    if (tally.ours < tally.base && tally.theirs < tally.base) side.bothDropped = true;
    if (tally.ours > tally.base && tally.theirs <= tally.base) side.oursOnly = true;
    if (tally.theirs > tally.base && tally.ours <= tally.base) side.theirsOnly = true;
  };
  for (const Row* row : ours) visit(row);
  for (const Row* row : theirs) visit(row);
  if (base) {
    for (const Row* row : *base) visit(row);
  }
  for (const std::string_view name : names) {
    const NameSides& side = sides[name];
    MergeConflict conflict;
    conflict.name = std::string(name);
    if (!base || !side.bothDropped) {
      if (base || !side.oursOnly || !side.theirsOnly) continue;
      conflict.kind = MergeConflict::Kind::HeldDifferently;
    } else if (side.oursOnly && side.theirsOnly) {
      conflict.kind = MergeConflict::Kind::ChangedOnBoth;
    } else if (side.oursOnly || side.theirsOnly) {
      conflict.kind = MergeConflict::Kind::ChangedAndDeleted;
      conflict.oursChanged = side.oursOnly;
    } else {
      continue;
    }
    conflicts.push_back(std::move(conflict));
  }

  const auto filedUnderGone = [&](const Row& row) {
    return !moveToNone.empty() && moveToNone.count(IntegerAt(row, categoryColumn)) > 0;
  };
  const auto moved = [&](const Row& row, bool oursRow) {
    MergeConflict conflict;
    conflict.kind = MergeConflict::Kind::InDeletedCategory;
    conflict.oursChanged = oursRow;
    conflict.name = std::string(TextAt(row, context.nameColumn));
    const auto category = context.baseCategories.find(IntegerAt(row, categoryColumn));
    if (category != context.baseCategories.end()) {
      conflict.oursText = std::string(TextAt(*category->second, context.categoryNameColumn));
    }
    conflicts.push_back(std::move(conflict));
    Row copy = row;
    SetIntegerAt(copy, categoryColumn, 0);
    return copy;
  };
  TableEdits edits;
  std::vector<Row> secondVersions;  // theirs of entries both sides changed in one field
  for (std::size_t position = 0; position < allOurs.size(); ++position) {
    const Row& row = *allOurs[position];
    if (const auto match = matched.find(UuidAt(row, uuidColumn)); match != matched.end()) {
      const Row* b = match->second.base;
      const Row& t = *match->second.theirs;
      Row merged = row;
      const auto history = static_cast<std::size_t>(context.historyColumn);
      const bool keepsHistory = context.historyColumn >= 0 && context.fields && history < t.size();
      if (b && !SameRow(t, *b, -1) && !SameRow(t, row, -1)) {
        // Each field from the side that changed it; a field both changed differently keeps both
        // versions: theirs as an earlier version of ours where the entries keep a history, else as
        // an entry of its own. The histories themselves are joined.
        bool clash = false;
        for (std::size_t c = 0; c < merged.size() && c < t.size() && c < b->size(); ++c) {
          if (keepsHistory && c == history) continue;
          if (merged[c] == (*b)[c]) {
            merged[c] = t[c];
          } else if (!(t[c] == (*b)[c]) && !(t[c] == merged[c])) {
            clash = true;
          }
        }
        if (clash) {
          merged = row;
          MergeConflict& conflict = conflicts.emplace_back();
          conflict.kind = MergeConflict::Kind::ChangedOnBoth;
          conflict.name = std::string(TextAt(row, context.nameColumn));
          bool kept = false;
          if (keepsHistory) {
            JoinHistories(merged, t, history, *context.fields);
            try {
              KeepPreviousVersion(*context.fields, t, merged, std::time(nullptr), kDefaultHistoryDepth,
                                  "the entry \"" + conflict.name + "\"");
              kept = true;
            } catch (const EDatabaseError&) {
              // No room in its history: theirs stays an entry of its own.
            }
          }
          if (!kept) {
            Row second = t;
            second[static_cast<std::size_t>(uuidColumn)] = FieldValue::Text(NewUuid());
            secondVersions.push_back(std::move(second));
          }
        } else if (keepsHistory) {
          JoinHistories(merged, t, history, *context.fields);
        }
      } else if (!b && !SameRow(t, row, -1)) {
        MergeConflict& conflict = conflicts.emplace_back();
        conflict.kind = MergeConflict::Kind::HeldDifferently;
        conflict.name = std::string(TextAt(row, context.nameColumn));
        Row second = t;
        second[static_cast<std::size_t>(uuidColumn)] = FieldValue::Text(NewUuid());
        secondVersions.push_back(std::move(second));
      }
      if (filedUnderGone(merged))
        merged = moved(merged, IntegerAt(row, categoryColumn) == IntegerAt(merged, categoryColumn));
      if (!SameRow(merged, row, -1)) {
        edits.removed.push_back(position);
        edits.added.push_back(std::move(merged));
      }
      continue;
    }
    Tally& tally = tallies.find(&row)->second;
    if (tally.quota == 0) {
      edits.removed.push_back(position);
      continue;
    }
    --tally.quota;
    if (filedUnderGone(row)) {
      edits.removed.push_back(position);
      edits.added.push_back(moved(row, true));
    }
  }
  for (const Row* row : theirs) {
    Tally& tally = tallies.find(row)->second;
    if (tally.quota == 0) continue;
    --tally.quota;
    edits.added.push_back(filedUnderGone(*row) ? moved(*row, false) : *row);
  }
  for (Row& row : secondVersions)
    edits.added.push_back(filedUnderGone(row) ? moved(row, false) : std::move(row));
  return edits;
}

// The first row of each category ID; rows with an ID seen before are left out of the by-ID merge.
std::unordered_map<std::int32_t, const Row*> ById(const TableRows& rows, int idColumn) {
  std::unordered_map<std::int32_t, const Row*> byId;
  byId.reserve(rows.size());
  for (const Row* row : rows) byId.emplace(IntegerAt(*row, idColumn), row);
  return byId;
}

}  // namespace

CategorizedMerge MergeCategorized(const CategorizedRows* base, const CategorizedRows& ours,
                                  const CategorizedRows& theirs, const MergeColumns& columns) {
  const int idColumn = columns.categoryId, parentColumn = columns.categoryParent, nameColumn = columns.categoryName;
  const int uuidColumn = columns.categoryUuid;
  CategorizedMerge result;
  const auto conflict = [&](MergeConflict::Kind kind, std::string_view name) -> MergeConflict& {
    MergeConflict& added = result.conflicts.emplace_back();
    added.kind = kind;
    added.category = true;
    added.name = std::string(name);
    return added;
  };
  const std::unordered_map<std::int32_t, const Row*> baseById =
      base ? ById(base->categories, idColumn) : std::unordered_map<std::int32_t, const Row*>{};
  const std::unordered_map<std::int32_t, const Row*> oursById = ById(ours.categories, idColumn);
  const auto lookup = [](const std::unordered_map<std::int32_t, const Row*>& map, std::int32_t id) -> const Row* {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  };

  // A category both sides added under one ID with different content: theirs moves to a new ID,
  // above every ID any side uses, and its entries and sub-categories follow it.
  std::int32_t largest = 1;
  for (const TableRows* rows : {&ours.categories, &theirs.categories}) {
    for (const Row* row : *rows) largest = std::max(largest, IntegerAt(*row, idColumn));
  }
  if (base) {
    for (const Row* row : base->categories) largest = std::max(largest, IntegerAt(*row, idColumn));
  }
  std::unordered_map<std::int32_t, std::int32_t> renumbered;
  std::unordered_set<std::int32_t> checked;  // theirs' first row of each ID, in their order
  // UUID first: a category of theirs that ours holds takes ours' ID, which no other of theirs keeps.
  std::unordered_set<std::int32_t> claimed;
  if (uuidColumn >= 0) {
    std::unordered_map<std::string_view, std::int32_t> ourIdOfUuid;
    for (const Row* row : ours.categories) {
      if (const std::string_view uuid = UuidAt(*row, uuidColumn); !uuid.empty())
        ourIdOfUuid.emplace(uuid, IntegerAt(*row, idColumn));
    }
    for (const Row* row : theirs.categories) {
      const auto it = ourIdOfUuid.find(UuidAt(*row, uuidColumn));
      const std::int32_t id = IntegerAt(*row, idColumn);
      if (it == ourIdOfUuid.end() || !checked.insert(id).second) continue;
      claimed.insert(it->second);
      if (it->second != id) renumbered.emplace(id, it->second);
    }
  }
  for (const Row* row : theirs.categories) {
    const std::int32_t id = IntegerAt(*row, idColumn);
    if (!checked.insert(id).second) continue;
    const Row* mine = lookup(oursById, id);
    if (largest == std::numeric_limits<std::int32_t>::max()) continue;
    if (claimed.count(id) || (mine && !lookup(baseById, id) && !SameRow(*mine, *row, uuidColumn))) {
      renumbered.emplace(id, ++largest);
    }
  }
  AdjustedRows theirCategories{theirs.categories, {}};
  AdjustedRows theirEntries{theirs.entries, {}};
  if (!renumbered.empty()) {
    const auto renumber = [&](AdjustedRows& rows, std::initializer_list<int> idColumns) {
      for (std::size_t position = 0; position < rows.rows.size(); ++position) {
        std::optional<Row> copy;
        for (int column : idColumns) {
          const auto it = renumbered.find(IntegerAt(*rows.rows[position], column));
          if (it == renumbered.end()) continue;
          if (!copy) copy = *rows.rows[position];
          SetIntegerAt(*copy, column, it->second);
        }
        if (copy) rows.Replace(position, std::move(*copy));
      }
    };
    renumber(theirCategories, {idColumn, parentColumn});
    renumber(theirEntries, {columns.entryCategory});
  }
  const std::unordered_map<std::int32_t, const Row*> theirsById = ById(theirCategories.rows, idColumn);

  // Each ID's merged row (null: gone), in the order ours, then theirs' new ones.
  struct Merged {
    std::int32_t id;
    const Row* ours;
    std::optional<Row> row;
  };
  std::vector<Merged> merged;
  merged.reserve(oursById.size() + theirsById.size());
  std::unordered_set<std::int32_t> seen;
  const auto decide = [&](std::int32_t id) -> std::optional<Row> {
    const Row* b = lookup(baseById, id);
    const Row* o = lookup(oursById, id);
    const Row* t = lookup(theirsById, id);
    const auto same = [&](const Row* x, const Row* y) {
      return x == y || (x && y && SameRow(*x, *y, uuidColumn));
    };
    if (same(o, t) || same(b, t)) return o ? std::optional<Row>(*o) : std::nullopt;
    if (same(b, o)) {
      if (!t) return std::nullopt;
      Row row = *t;
      if (o && uuidColumn >= 0)
        row[static_cast<std::size_t>(uuidColumn)] = (*o)[static_cast<std::size_t>(uuidColumn)];
      return row;
    }
    // Both changed: a deletion loses to a change; two changes merge field by field, ours where
    // both changed one field.
    if (!o || !t) {
      conflict(MergeConflict::Kind::ChangedAndDeleted, TextAt(o ? *o : *t, nameColumn)).oursChanged = o != nullptr;
      return o ? *o : *t;
    }
    Row row = *o;
    std::vector<int> clashes;
    for (std::size_t c = 0; c < row.size() && c < t->size(); ++c) {
      if (!b || c >= b->size() || static_cast<int>(c) == uuidColumn) continue;
      if (row[c] == (*b)[c]) {
        row[c] = (*t)[c];
      } else if (!((*t)[c] == (*b)[c]) && !((*t)[c] == row[c])) {
        clashes.push_back(static_cast<int>(c));
      }
    }
    for (int c : clashes) {
      if (c == nameColumn) {
        MergeConflict& renamed = conflict(MergeConflict::Kind::RenamedOnBoth, TextAt(*b, nameColumn));
        renamed.oursText = std::string(TextAt(*o, nameColumn));
        renamed.theirsText = std::string(TextAt(*t, nameColumn));
      } else if (c == parentColumn) {
        conflict(MergeConflict::Kind::MovedOnBoth, TextAt(row, nameColumn));
      }
    }
    return row;
  };
  for (const Row* row : ours.categories) {
    const std::int32_t id = IntegerAt(*row, idColumn);
    if (!seen.insert(id).second) {
      merged.push_back({id, row, *row});  // a repeated ID of ours stays as it is
      continue;
    }
    merged.push_back({id, row, decide(id)});
  }
  // A repeated ID of theirs comes in whole unless ours holds the same row.
  std::unordered_set<const Row*, RowHash, RowEqual> ourRows(ours.categories.begin(), ours.categories.end(), 0,
                                                            RowHash{uuidColumn}, RowEqual{uuidColumn});
  std::unordered_set<std::int32_t> theirIds;
  for (const Row* row : theirCategories.rows) {
    const std::int32_t id = IntegerAt(*row, idColumn);
    const bool repeated = !theirIds.insert(id).second;
    if (repeated && !ourRows.count(row)) {
      merged.push_back({id, nullptr, *row});
    } else if (!repeated && seen.insert(id).second) {
      merged.push_back({id, nullptr, decide(id)});
    }
  }

  // IDs the merge deleted: base categories that are not in the result.
  std::unordered_map<std::int32_t, Merged*> resultById;
  for (Merged& m : merged) {
    if (m.row) resultById.emplace(m.id, &m);
  }
  std::unordered_set<std::int32_t> gone;
  for (const auto& [id, row] : baseById) {
    if (!resultById.count(id)) gone.insert(id);
  }
  for (Merged& m : merged) {
    const std::int32_t parent = m.row ? IntegerAt(*m.row, parentColumn) : 0;
    if (!m.row || !gone.count(parent)) continue;
    MergeConflict& placed = conflict(MergeConflict::Kind::InDeletedCategory, TextAt(*m.row, nameColumn));
    placed.oursChanged = m.ours && IntegerAt(*m.ours, parentColumn) == parent;
    placed.oursText = std::string(TextAt(*baseById.at(parent), nameColumn));
    SetIntegerAt(*m.row, parentColumn, 0);
  }
  // Parent cycles: walk up from each category; a walk that comes back to a node on its own path
  // found a cycle, broken at a node whose parent came from theirs.
  std::unordered_map<std::int32_t, int> state;  // 1: on the current path, 2: known to reach the root
  for (Merged& start : merged) {
    if (!start.row) continue;
    std::vector<Merged*> path;
    Merged* node = &start;
    while (node && !state.count(node->id)) {
      state[node->id] = 1;
      path.push_back(node);
      const auto it = resultById.find(IntegerAt(*node->row, parentColumn));
      node = it == resultById.end() ? nullptr : it->second;
    }
    if (node && state[node->id] == 1) {
      const auto cycleStart = std::find(path.begin(), path.end(), node);
      for (auto it = cycleStart; it != path.end(); ++it) {
        Merged& member = **it;
        const bool movedByTheirs =
            !member.ours || IntegerAt(*member.ours, parentColumn) != IntegerAt(*member.row, parentColumn);
        if (movedByTheirs) {
          SetIntegerAt(*member.row, parentColumn, 0);
          conflict(MergeConflict::Kind::MovedIntoLoop, TextAt(*member.row, nameColumn));
          break;
        }
      }
    }
    for (Merged* walked : path) state[walked->id] = 2;
  }

  for (std::size_t position = 0, m = 0; m < merged.size(); ++m) {
    Merged& item = merged[m];
    if (item.ours) {
      if (!item.row) {
        result.categories.removed.push_back(position);
      } else if (!(*item.row == *item.ours)) {
        result.categories.removed.push_back(position);
        result.categories.added.push_back(std::move(*item.row));
      }
      ++position;
    } else if (item.row) {
      result.categories.added.push_back(std::move(*item.row));
    }
  }
  result.entries = MergeEntries(base ? &base->entries : nullptr, ours.entries, theirEntries.rows,
                                {columns.entryName, columns.entryCategory, nameColumn, columns.entryUuid,
                                 columns.entryHistory, columns.entryFields, baseById, gone},
                                result.conflicts);
  result.counts = CountEdits(ours.categories, result.categories, idColumn, uuidColumn);
  result.counts += CountEdits(ours.entries, result.entries, columns.entryName, columns.entryUuid);
  return result;
}

VaultMerge MergeVaults(const VaultVersion* base, const VaultVersion& ours, const VaultVersion& theirs,
                       const MergeColumns& passwordColumns, const MergeColumns& cardColumns) {
  VaultMerge result;
  result.passwords = MergeCategorized(base ? &base->passwords : nullptr, ours.passwords, theirs.passwords,
                                      passwordColumns);
  result.cards = MergeCategorized(base ? &base->cards : nullptr, ours.cards, theirs.cards, cardColumns);
  for (MergeConflict& conflict : result.cards.conflicts) conflict.cards = true;
  const std::string &mine = ours.masterPassword, &other = theirs.masterPassword;
  result.masterPassword = mine;
  if (mine == other || (base && base->masterPassword == other)) {
    result.password = PasswordOutcome::Same;
  } else if (other.empty()) {
    result.password = PasswordOutcome::TheirsHasNone;
  } else if (base && base->masterPassword == mine) {
    result.password = PasswordOutcome::TheirsChanged;
    result.masterPassword = other;
  } else if (mine.empty()) {
    result.password = PasswordOutcome::OnlyTheirs;
    result.masterPassword = other;
  } else {
    result.password = PasswordOutcome::Undecided;
  }
  return result;
}

}  // namespace kelvane

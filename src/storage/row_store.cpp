/*
 * Holds a table's rows in slots that are never erased, so a row id is an index into them for life
 * and a deletion only marks its slot. Add, Update and Remove change a slot, log what undo needs,
 * renew the serial and tell the listeners last; UndoLastChange takes the newest log entry back and
 * tells them the reverse. Whatever alters an existing slot must call KeepBaseOf first, since
 * BaseRows rebuilds the earlier table from those copies and the untouched slots.
 */
#include "storage/row_store.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "storage/errors.h"

namespace kelvane {

std::uint64_t RowStore::NextSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void RowStore::Load(std::vector<Row> rows, TextArena texts) {
  if (slots_.size() + rows.size() >= kNoRow) throw EDatabaseError("Too many rows in one table");
  texts_.Adopt(std::move(texts));
  slots_.reserve(slots_.size() + rows.size());
  for (Row& r : rows) slots_.push_back(Slot{std::move(r), true});
  live_count_ += rows.size();
  serial_ = NextSerial();
}

RowId RowStore::Add(Row values) {
  if (slots_.size() + 1 >= kNoRow) throw EDatabaseError("Too many rows in one table");
  const RowId id = static_cast<RowId>(slots_.size());
  slots_.push_back(Slot{std::move(values), true});
  ++live_count_;
  log_.push_back(Change{ChangeKind::Insert, id, {}});
  serial_ = NextSerial();
  Tell([id](StoreListener& l) { l.RowInserted(id); });
  return id;
}

void RowStore::Update(RowId id, Row values) {
  Slot& slot = slots_.at(id);
  // Copies the row for the base while the slot still holds it; the exchange below moves the old
  // values into the log.
  KeepBaseOf(id);
  log_.push_back(Change{ChangeKind::Edit, id, std::exchange(slot.values, std::move(values))});
  serial_ = NextSerial();
  Tell([id](StoreListener& l) { l.RowUpdated(id); });
}

void RowStore::Remove(RowId id) {
  Slot& slot = slots_.at(id);
  KeepBaseOf(id);
  slot.live = false;
  --live_count_;
  log_.push_back(Change{ChangeKind::Delete, id, {}});
  serial_ = NextSerial();
  Tell([id](StoreListener& l) { l.RowRemoved(id); });
}

void RowStore::MergeChangeLog() {
  for (const Change& c : log_) {
    if (!slots_[c.id].live) {
      KeepBaseOf(c.id);
      // Swapping with an empty row releases the storage as well; a row logged twice is simply
      // emptied twice.
      Row().swap(slots_[c.id].values);  // the values of deleted rows are no longer needed
    }
  }
  log_.clear();
  log_.shrink_to_fit();
  serial_ = NextSerial();
}

std::vector<RowStore::RowChange> RowStore::LoggedRowChanges() const {
  // The first change of a row tells what it was before: an edit keeps the old values, a delete
  // leaves them in the slot until the log is merged, an insertion had none.
  std::unordered_map<RowId, const Row*> before;
  before.reserve(log_.size());
  for (const Change& c : log_) {
    // An edit from A to B followed by a delete yields A as before, taken from the edit, and
    // nothing as now.
    if (before.count(c.id)) continue;
    before.emplace(c.id, c.kind == ChangeKind::Edit     ? &c.old_values
                         : c.kind == ChangeKind::Delete ? &slots_[c.id].values
                                                        : nullptr);
  }
  std::vector<RowId> ids;
  ids.reserve(before.size());
  for (const auto& [id, row] : before) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::vector<RowChange> changes;
  changes.reserve(ids.size());
  for (const RowId id : ids) {
    const RowChange change{before[id], slots_[id].live ? &slots_[id].values : nullptr};
    if (change.before && change.now && *change.before == *change.now) continue;
    // A row both inserted and deleted within the log has neither side and is dropped.
    if (change.before || change.now) changes.push_back(change);
  }
  return changes;
}

std::optional<RowStore::Undone> RowStore::UndoLastChange() {
  if (log_.empty()) return std::nullopt;
  Change c = std::move(log_.back());
  log_.pop_back();
  serial_ = NextSerial();
  Slot& slot = slots_[c.id];
  const RowId id = c.id;
  // Undo can reach changes older than KeepBase: the values of a row edited before it belong to the
  // base and must be saved before they are overwritten here.
  KeepBaseOf(id);
  switch (c.kind) {
    case ChangeKind::Insert:
      slot.live = false;
      // The emptied slot stays, so its id is not used again and later ids do not shift.
      Row().swap(slot.values);
      --live_count_;
      Tell([id](StoreListener& l) { l.RowRemoved(id); });
      break;
    case ChangeKind::Edit:
      slot.values = std::move(c.old_values);
      Tell([id](StoreListener& l) { l.RowUpdated(id); });
      break;
    case ChangeKind::Delete:
      // The values are still in the slot, because MergeChangeLog empties deleted rows only
      // together with the log.
      slot.live = true;
      ++live_count_;
      Tell([id](StoreListener& l) { l.RowInserted(id); });
      break;
  }
  return Undone{c.kind, id};
}

void RowStore::KeepBase() { base_ = KeptBase{static_cast<RowId>(slots_.size()), {}}; }

void RowStore::ForgetBase() { base_.reset(); }

void RowStore::KeepBaseOf(RowId id) {
  // Rows added after KeepBase have ids from slotCount up and are no part of the base.
  if (!base_ || id >= base_->slotCount || base_->changed.count(id)) return;
  const Slot& slot = slots_[id];
  base_->changed.emplace(id, slot.live ? std::optional<Row>(slot.values) : std::nullopt);
}

std::vector<const Row*> RowStore::BaseRows() const {
  std::vector<const Row*> rows;
  if (!base_) return rows;
  rows.reserve(std::min<std::size_t>(live_count_ + base_->changed.size(), base_->slotCount));
  // With three live base slots, row 1 deleted and row 2 edited since, row 0 comes from its slot
  // and the other two from their kept copies.
  for (RowId id = 0; id < base_->slotCount; ++id) {
    const auto changed = base_->changed.find(id);
    if (changed == base_->changed.end()) {
      if (slots_[id].live) rows.push_back(&slots_[id].values);
    } else if (changed->second) {
      rows.push_back(&*changed->second);
    }
  }
  return rows;
}

void RowStore::Attach(StoreListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void RowStore::Detach(StoreListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

}  // namespace kelvane

#pragma once
// The rows of one table, shared by every cursor open on it. A row keeps its id for life; ids
// grow with each new row, so id order is the table's natural (stored) order. The change log
// records what each posted change needs to be taken back.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"
#include "storage/text_arena.h"

namespace kelvane {

using RowId = std::uint32_t;
inline constexpr RowId kNoRow = std::numeric_limits<RowId>::max();

enum class ChangeKind : std::uint8_t { Insert, Edit, Delete };

// Told about every change of the rows, after it happened.
class StoreListener {
 public:
  virtual void RowInserted(RowId id) = 0;  // also a deleted row that came back by undo
  virtual void RowUpdated(RowId id) = 0;
  virtual void RowRemoved(RowId id) = 0;  // also an insertion taken back by undo

 protected:
  ~StoreListener() = default;
};

class RowStore {
 public:
  explicit RowStore(FieldDefs fields) : fields_(std::move(fields)) {}
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  const FieldDefs& Fields() const { return fields_; }
  std::size_t SlotCount() const { return slots_.size(); }
  std::size_t LiveCount() const { return live_count_; }
  bool IsLive(RowId id) const { return id < slots_.size() && slots_[id].live; }
  const Row& Values(RowId id) const { return slots_[id].values; }

  // Loaded rows: not logged, nobody told (used while the store is filled). The store keeps the
  // arena that texts of the rows may point into.
  void Load(std::vector<Row> rows, TextArena texts = {});
  // Posted changes: logged, then every listener is told.
  RowId Add(Row values);
  void Update(RowId id, Row values);
  void Remove(RowId id);

  int ChangeCount() const { return static_cast<int>(log_.size()); }
  // New with every load, logged change, undo and merge of the log, and never the same for two
  // stores: an unchanged value means nothing touched the rows or their log in between.
  std::uint64_t ChangeSerial() const { return serial_; }
  void MergeChangeLog();
  struct Undone {
    ChangeKind kind;
    RowId id;
  };
  // Takes back the latest logged change; nothing when the log is empty.
  std::optional<Undone> UndoLastChange();
  // What the log holds, row by row: each row it touched as it was before its first logged change
  // (none for a row it inserted) and as it is now (none for a row it deleted), in id order. Rows
  // whose changes came back to where they started are left out. Valid until the rows change.
  struct RowChange {
    const Row* before = nullptr;
    const Row* now = nullptr;
  };
  std::vector<RowChange> LoggedRowChanges() const;

  // The rows as they are now, kept as the base of a later merge without copying them: from here
  // on a row's values are copied only when it first changes (edit, delete, undo, merge of the
  // log). Replaces the base kept before.
  void KeepBase();
  void ForgetBase();
  bool HasBase() const { return base_.has_value(); }
  // The rows as they were at KeepBase, in id order; valid until the rows change.
  std::vector<const Row*> BaseRows() const;

  void Attach(StoreListener* listener);
  void Detach(StoreListener* listener);

 private:
  struct Slot {
    Row values;  // kept after a delete until the log is merged, so undo can bring it back
    bool live = true;
  };
  struct Change {
    ChangeKind kind;
    RowId id;
    Row old_values;  // edits only
  };
  // Before slot id changes: keeps what it held at KeepBase, the first time only.
  void KeepBaseOf(RowId id);
  template <typename F>
  void Tell(F f) {
    // A listener may detach while being told; iterate over a copy.
    const auto listeners = listeners_;
    for (StoreListener* l : listeners) f(*l);
  }

  FieldDefs fields_;
  TextArena texts_;  // before the rows, which may point into it
  std::vector<Slot> slots_;
  std::size_t live_count_ = 0;
  std::vector<Change> log_;
  std::vector<StoreListener*> listeners_;
  // The base (KeepBase): the slots that existed then, and what each one that changed since held
  // (nullopt: it was not live).
  struct KeptBase {
    RowId slotCount = 0;
    std::unordered_map<RowId, std::optional<Row>> changed;
  };
  std::optional<KeptBase> base_;
  std::uint64_t serial_ = NextSerial();

  static std::uint64_t NextSerial();
};

}  // namespace kelvane

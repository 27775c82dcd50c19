#pragma once
// ClientDataSet: a cursor over a shared in-memory row store, with a current record, editing
// states, a filter, sort orders, a master link and change notification.
//
// The visible order (filter, master link and index applied) is computed once and cached; posts,
// deletes and undos move single rows in it. Navigation, RecordCount and field access are O(1).
//
// Sort collation: nulls first; integers and dates numerically; texts ignoring letter case, then
// byte-wise; rows equal in every key keep their natural order (descending reverses the keys only).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_source.h"
#include "storage/field.h"
#include "storage/field_def.h"
#include "storage/field_value.h"
#include "storage/filter_expr.h"
#include "storage/index_defs.h"
#include "storage/row_store.h"
#include "storage/stream.h"

namespace kelvane {

class DataSetSource;
class ClientDataSet;

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

using LocateOptions = unsigned;
inline constexpr LocateOptions loCaseInsensitive = 1;

// A remembered row; stays valid while the row exists.
struct Bookmark {
  RowId row = kNoRow;
  bool IsEmpty() const { return row == kNoRow; }
};

// A test that every row a cursor shows must pass besides its Filter and master link: the list's
// search as the user types. It may keep what it learnt about rows; Forget tells it that the values
// of one row changed, or with kNoRow that every row may have (the rows were replaced).
class RowTest {
 public:
  virtual bool Passes(RowId id, const Row& row) = 0;
  virtual void Forget(RowId id) = 0;

 protected:
  ~RowTest() = default;
};

class FieldDefList {
 public:
  explicit FieldDefList(ClientDataSet& owner) : owner_(owner) {}
  FieldDefList(const FieldDefList&) = delete;
  FieldDefList& operator=(const FieldDefList&) = delete;

  void Add(std::string name, FieldType type, int size = 0, bool required = false);
  void Clear() { defs_.clear(); }
  void Update();  // refresh from the open structure
  void Assign(const FieldDefList& other) { defs_ = other.defs_; }
  int Count() const { return static_cast<int>(defs_.size()); }
  const FieldDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  const FieldDefs& Items() const { return defs_; }

 private:
  friend class ClientDataSet;
  ClientDataSet& owner_;
  FieldDefs defs_;
};

class ClientDataSet : private StoreListener {
 public:
  using Event = std::function<void(ClientDataSet&)>;

  ClientDataSet();
  virtual ~ClientDataSet();
  ClientDataSet(const ClientDataSet&) = delete;
  ClientDataSet& operator=(const ClientDataSet&) = delete;

  std::string Name;  // component name
  bool sortDescending = false;  // the sort direction of the list grid that shows the table
  Event AfterOpen, AfterClose, AfterPost, AfterDelete, OnNewRecord;
  // Told by Post of an edited row (not of an insertion) before the row is stored, with the row as
  // stored and the values to be posted, which it may change. When it throws, nothing is posted and
  // the edit stays in progress.
  std::function<void(ClientDataSet&, const Row& stored, Row& posted)> BeforeUpdate;

  // Structure
  FieldDefList& FieldDefs() { return field_defs_; }
  const FieldDefList& FieldDefs() const { return field_defs_; }
  // A new, empty, open table with exactly the defined fields (closes the table first).
  void CreateDataSet();
  // Opening a table that has no rows yet gives an empty table of its field definitions.
  void Open();
  // Drops the rows (a second cursor keeps the rows it shares) and cancels an edit in progress.
  void Close();
  bool Active() const { return store_ != nullptr; }
  void SetActive(bool active) { active ? Open() : Close(); }
  DataSetState State() const { return state_; }

  // Replaces structure and rows by those of one table packet (all the rest of the stream).
  void LoadFromStream(Stream& stream);
  // The rows of a table packet, parsed and checked but shown by no table yet.
  class ParsedPacket {
    friend class ClientDataSet;
    std::shared_ptr<RowStore> store_;
  };
  // Parses a packet for this table without touching it. Throws EDatabaseError on damage.
  ParsedPacket ParsePacket(std::span<const std::uint8_t> packet) const;
  // The same for rows read from elsewhere (a format-2 vault), one value per field each.
  ParsedPacket ParseRows(kelvane::FieldDefs fields, std::vector<Row> rows, TextArena texts = {}) const;
  // Replaces structure and rows by a parsed packet's.
  void LoadParsed(ParsedPacket parsed);
  // Writes every row in natural order, whatever the filter and index.
  void SaveToStream(Stream& stream) const;
  // The fields of the table's rows (open tables only).
  const kelvane::FieldDefs& StoreFields() const;
  // The live rows in natural order, whatever the filter and index; valid until the rows change.
  std::vector<const Row*> NaturalRows() const;
  // Posts a batch of changes made elsewhere (a merge): removes the rows at these positions of
  // NaturalRows (ascending), then appends rows of this table's structure. Each is logged, so the
  // table is modified and the changes can be taken back; an edit in progress is cancelled. The
  // views are refreshed once. EDatabaseError when a row has the wrong number of fields.
  void ApplyRowChanges(const std::vector<std::size_t>& removedPositions, std::vector<Row> added);

  // The rows changed since they were loaded or the log last merged (RowStore::LoggedRowChanges),
  // and the field layout they have.
  std::vector<RowStore::RowChange> LoggedRowChanges() const;
  const kelvane::FieldDefs& RowFields() const;
  // The rows as they are now, kept as the base of a later merge (RowStore::KeepBase) until the
  // next KeepBase, ForgetBase or the rows' replacement (a load, a close); open tables only.
  void KeepBase();
  void ForgetBase();
  bool HasBase() const;
  // The rows as they were at KeepBase, in natural order; valid until the rows change.
  // EDatabaseError when no base is kept.
  std::vector<const Row*> BaseRows() const;

  // Change log, shared by every cursor on the same rows.
  void MergeChangeLog();  // ends an edit first: posted when a field changed, dropped otherwise
  int ChangeCount() const;
  std::uint64_t ChangeSerial() const;  // see RowStore::ChangeSerial; 0 when closed
  // Takes back the latest change (an edit in progress is cancelled first); with followChange the
  // row it concerns becomes current when this cursor shows it. False when there was nothing.
  bool UndoLastChange(bool followChange);

  // Editing
  void Insert();
  void Append();
  void Edit();  // on an empty table: Insert
  void Post();
  void Cancel();
  void Delete();
  bool Modified() const { return modified_; }
  // Posts an edit that changed a field, cancels one that did not.
  void CheckBrowseMode();

  // Navigation over the visible rows
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;
  int RecNo() const;  // 1-based position of the current row, 0 when there is none
  void SetRecNo(int recno);

  // Fields (valid while the table stays open)
  DataField& FieldByName(std::string_view name) const;  // EDatabaseError when unknown
  DataField* FindField(std::string_view name) const;
  DataField& Fields(int index) const;
  int FieldCount() const { return static_cast<int>(fields_.size()); }

  // Bookmarks
  Bookmark GetBookmark() const { return Bookmark{current_row()}; }
  void GotoBookmark(const Bookmark& bookmark);  // EDatabaseError when the row is gone or hidden
  bool BookmarkValid(const Bookmark& bookmark) const;

  // View notification, nested; the last EnableControls sends one DataSetChange.
  void DisableControls() { ++disable_count_; }
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // Filter: see filter_expr.h. A bad text throws EDatabaseError and keeps the old filter.
  const std::string& Filter() const { return settings_.filter_text; }
  void SetFilter(std::string_view text);
  bool Filtered() const { return settings_.filtered; }
  void SetFiltered(bool filtered);
  // The row test (none: null), which must outlive its use here. Setting one, or calling
  // RowTestChanged after it changed its mind, orders the rows anew and keeps the current row
  // when it stays visible.
  RowTest* GetRowTest() const { return row_test_; }
  void SetRowTest(RowTest* test);
  void RowTestChanged();

  // Finds the first visible row whose field equals value and makes it current. Integer and date
  // fields compare numbers (a text value is converted); text fields compare texts.
  bool Locate(std::string_view field_name, const FieldValue& value, LocateOptions options = 0);

  // Sort orders. IndexName and IndexFieldNames exclude each other; both empty is natural order.
  const std::string& IndexName() const { return settings_.index_name; }
  void SetIndexName(std::string_view name);
  const std::string& IndexFieldNames() const { return settings_.index_field_names; }
  void SetIndexFieldNames(std::string_view names);
  IndexDefList& IndexDefs() { return index_defs_; }
  const IndexDefList& IndexDefs() const { return index_defs_; }
  void AddIndex(std::string name, std::string fields, IndexOptions options = 0);
  void DeleteIndex(std::string_view name);

  // Makes this cursor a second view of source's rows, open, without filter, index or links.
  void CloneCursor(ClientDataSet& source);

  // Master link: only the rows whose detail fields (the leading fields of the current index, or
  // the master field names when there is no index) equal the master's current values.
  DataSetSource* MasterSource() const { return settings_.master_source; }
  void SetMasterSource(DataSetSource* source);
  const std::string& MasterFields() const { return settings_.master_fields; }
  void SetMasterFields(std::string_view names);

  // Direct access to the visible order for list views.
  RowId RowIdAt(int position) const;
  const FieldValue& ValueAt(int position, int field_index) const;
  int PositionOf(RowId id) const;  // -1 when not visible

 protected:
  // LoadFromStream for a packet already in memory: parsed in place, without a copy.
  void LoadFromPacket(std::span<const std::uint8_t> packet);
  // SaveToStream, with sized preceded by the packet's size (32-bit little-endian), moving the
  // bytes in pieces of at most piece bytes so the whole packet is never held in memory; only the
  // first fieldCount fields.
  void WritePacket(Stream& stream, bool sized, std::size_t piece, std::size_t fieldCount = SIZE_MAX) const;

 private:
  friend class DataField;
  friend class FieldDefList;
  friend class IndexDefList;
  friend class DataSetSource;

  struct SortKey {
    int field;
    bool descending;
  };
  struct MasterLink;
  struct Settings {
    std::string filter_text;
    std::optional<FilterExpr> filter;
    bool filtered = false;
    std::string index_name, index_field_names;
    std::string master_fields;
    DataSetSource* master_source = nullptr;
  };

  // StoreListener
  void RowInserted(RowId id) override;
  void RowUpdated(RowId id) override;
  void RowRemoved(RowId id) override;
  // Master source events
  void MasterChanged(const DataChange& change);
  void MasterSourceGone();

  void Attach(std::shared_ptr<RowStore> store);
  void Detach();
  void BuildFields();
  void RequireActive() const;
  RowId current_row() const;
  const Row* ActiveRow() const;
  void SetFieldValue(int index, FieldValue value);
  void StartInsert();
  void ValidateDefs(const kelvane::FieldDefs& defs) const;

  // Settings changes: resolve them against the structure, rebuild the order, then keep the
  // current row (keep_current) or go to the first row. On failure the caller restores.
  void ApplySettings(bool keep_current);
  void ChangeSettings(bool keep_current, const std::function<void(Settings&)>& change);
  void ResolveSettings();
  bool ReadMasterValues(std::vector<FieldValue>& values) const;
  void RebuildOrder();
  void SortOrder();
  bool Visible(const Row& row) const;
  // Visible and passing the row test.
  bool Shown(RowId id) const;
  bool Less(RowId a, RowId b) const;
  int InsertPosition(RowId id) const;
  std::vector<SortKey> ResolveIndex(std::string_view fields, bool descending) const;
  int FieldIndex(std::string_view name) const;  // -1 when unknown
  void SetCurrentPosition(int position);
  void AfterRowLeft(int old_position);
  void AfterRowEntered(int position, RowId current_before);
  void Notify(const DataChange& change);

  FieldDefList field_defs_;
  IndexDefList index_defs_;
  std::shared_ptr<RowStore> store_;
  std::vector<std::unique_ptr<DataField>> fields_;
  DataSetState state_ = dsInactive;

  // Current record
  int pos_ = 0;  // index into order_ (meaningful when order_ is not empty)
  bool eof_ = true, bof_ = true;
  Row edit_buf_;
  RowId edit_row_ = kNoRow;  // the row being edited (dsEdit)
  bool modified_ = false;

  // Settings and what they resolve to against the structure
  Settings settings_;
  std::unique_ptr<MasterLink> master_link_;
  int filter_field_ = -1;
  std::vector<SortKey> sort_;
  std::vector<int> detail_fields_;
  std::vector<FieldValue> master_values_;
  bool master_linked_ = false;  // a master link is in force
  bool master_empty_ = false;   // ... and the master shows no record
  std::vector<RowId> order_;    // the visible rows, in order

  int disable_count_ = 0;
  std::vector<DataSetSource*> sources_;
  RowTest* row_test_ = nullptr;
};

// Pauses a table's view updates (DisableControls) for a scope and resumes them on every way out,
// an exception included; the last resume of nested pauses sends the one refresh. A null table
// pauses nothing.
class ControlsPause {
 public:
  explicit ControlsPause(ClientDataSet& table) : ControlsPause(&table) {}
  explicit ControlsPause(ClientDataSet* table) : table_(table) {
    if (table_) table_->DisableControls();
  }
  ~ControlsPause() {
    if (table_) table_->EnableControls();
  }
  ControlsPause(const ControlsPause&) = delete;
  ControlsPause& operator=(const ControlsPause&) = delete;

 private:
  ClientDataSet* table_;
};

}  // namespace kelvane

/*
 * Implements a table cursor over a RowStore that several cursors can share. The store holds the
 * rows under stable ids, while a cursor keeps its own list of visible ids in order_, a position in
 * it, an edit buffer and its settings for filter, index and master link. Edits collect in the
 * buffer until Post hands them to the store; the RowInserted, RowUpdated and RowRemoved methods
 * then bring order_ and the position into step and notify the data sources. A change of settings
 * rebuilds the order instead.
 */
#include "storage/dataset.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "storage/data_source.h"
#include "storage/errors.h"
#include "storage/table_packet.h"
#include "storage/text_compare.h"

namespace kelvane {
namespace {

// Dates are held as integers, so sorting, filtering and Locate treat both types alike.
bool IsNumeric(FieldType t) { return t == FieldType::ftInteger || t == FieldType::ftDate; }

// Nulls first; numbers numerically; texts by CollateText.
int CompareValues(const FieldValue& a, const FieldValue& b, FieldType type) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (IsNumeric(type)) {
    const std::int32_t x = a.AsInteger(), y = b.AsInteger();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return CollateText(a.AsText(), b.AsText());
}

}  // namespace

// Follows the master's data source for a detail cursor.
struct ClientDataSet::MasterLink final : DataObserver {
  explicit MasterLink(ClientDataSet& d) : detail(d) {}
  void DataChanged(DataSetSource&, const DataChange& change) override { detail.MasterChanged(change); }
  void SourceDestroyed(DataSetSource&) override { detail.MasterSourceGone(); }
  ClientDataSet& detail;
};

// ---- FieldDefList

void FieldDefList::Add(std::string name, FieldType type, int size, bool required) {
  defs_.push_back(FieldDef{std::move(name), type, size, required});
}

// Replaces the definitions by those of the open table; on a closed one they stay as they were.
void FieldDefList::Update() {
  if (owner_.Active()) defs_ = owner_.store_->Fields();
}

// ---- construction, structure, open and close

ClientDataSet::ClientDataSet() : field_defs_(*this), index_defs_(*this), master_link_(std::make_unique<MasterLink>(*this)) {}

ClientDataSet::~ClientDataSet() {
  // Sources outlive the cursor, so they must drop their pointer to it here.
  for (DataSetSource* s : sources_) s->DataSetDestroyed();
  if (settings_.master_source) settings_.master_source->RemoveObserver(master_link_.get());
  if (store_) store_->Detach(this);
}

// Checks a cursor's own definitions as well as those read from a packet, before a store is built
// from them. Names that differ just in case count as duplicates, since fields are looked up that
// way.
void ClientDataSet::ValidateDefs(const kelvane::FieldDefs& defs) const {
  if (defs.empty()) throw EDatabaseError("Cannot create table '" + Name + "' without field definitions");
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& d = defs[i];
    if (d.name.empty()) throw EDatabaseError("A field of table '" + Name + "' has no name");
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFieldName(defs[j].name, d.name)) throw EDatabaseError("Duplicate field name '" + d.name + "'");
    }
    if (d.type == FieldType::ftString && (d.size < 1 || d.size > 255)) {
      throw EDatabaseError("Invalid width " + std::to_string(d.size) + " of text field '" + d.name + "'");
    }
  }
}

// Starts over with an empty store even when the table is open, whereas Open leaves an open table
// alone.
void ClientDataSet::CreateDataSet() {
  Close();
  ValidateDefs(field_defs_.defs_);
  Attach(std::make_shared<RowStore>(field_defs_.defs_));
}

void ClientDataSet::Open() {
  if (Active()) return;
  ValidateDefs(field_defs_.defs_);
  Attach(std::make_shared<RowStore>(field_defs_.defs_));
}

// Makes this cursor a view of the store. The settings outlive a Close, so they are resolved again
// here against the new structure.
void ClientDataSet::Attach(std::shared_ptr<RowStore> store) {
  // Row ids start afresh in another store, so what the test remembers under an id could belong to
  // a different row.
  if (row_test_) row_test_->Forget(kNoRow);
  store_ = std::move(store);
  store_->Attach(this);
  field_defs_.defs_ = store_->Fields();
  BuildFields();
  state_ = dsBrowse;
  // A filter, index or master field that the new structure lacks makes this throw. The cursor then
  // goes back to closed rather than staying open with half-resolved settings.
  try {
    ApplySettings(false);
  } catch (...) {
    Detach();
    throw;
  }
  Notify({DataEvent::StateChange});
  if (AfterOpen) AfterOpen(*this);
}

// Sends no notification itself, because Attach also uses it to back out. Settings and index
// definitions are kept for the next opening.
void ClientDataSet::Detach() {
  if (store_) store_->Detach(this);
  store_.reset();
  fields_.clear();
  order_.clear();
  edit_buf_.clear();
  edit_row_ = kNoRow;
  modified_ = false;
  pos_ = 0;
  eof_ = bof_ = true;
  state_ = dsInactive;
}

// An edit in progress is dropped, not posted. Observers are told after the detach, so they already
// find the table closed.
void ClientDataSet::Close() {
  if (!Active()) return;
  Detach();
  Notify({DataEvent::StateChange});
  Notify({DataEvent::DataSetChange});
  if (AfterClose) AfterClose(*this);
}

void ClientDataSet::BuildFields() {
  fields_.clear();
  const auto& defs = store_->Fields();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    fields_.push_back(std::make_unique<DataField>(*this, static_cast<int>(i), defs[i]));
  }
}

void ClientDataSet::RequireActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed table '" + Name + "'");
}

// Shares the source's store instead of copying rows, so a change through one cursor shows in the
// other. Filter, index and master link are not taken over; this cursor starts without them.
void ClientDataSet::CloneCursor(ClientDataSet& source) {
  if (&source == this) return;
  // Checked before Close, so that a closed source leaves this table as it was.
  source.RequireActive();
  Close();
  // The reset below forgets the master source, so the link has to be undone while it is still
  // known.
  if (settings_.master_source) settings_.master_source->RemoveObserver(master_link_.get());
  settings_ = Settings{};
  index_defs_.defs_.clear();
  Attach(source.store_);
}

// ---- packets

void ClientDataSet::LoadFromStream(Stream& stream) {
  std::string bytes;
  // One allocation when the stream can say how much is left.
  if (const std::int64_t left = stream.Size() - stream.Position(); left > 0) bytes.reserve(static_cast<std::size_t>(left));
  char chunk[65536];
  for (std::size_t got; (got = stream.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
  LoadFromPacket(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A packet that cannot be read leaves the table closed, since the old rows are already gone.
// Calling ParsePacket first and LoadParsed afterwards keeps them until the new ones are known to
// be good.
void ClientDataSet::LoadFromPacket(std::span<const std::uint8_t> packet) {
  Close();  // the old rows go before the new ones are built
  LoadParsed(ParsePacket(packet));
}

ClientDataSet::ParsedPacket ClientDataSet::ParsePacket(std::span<const std::uint8_t> packet) const {
  kelvane::FieldDefs fields;
  std::vector<Row> rows;
  TextArena texts;
  ReadTablePacket(packet, fields, rows, texts);
  return ParseRows(std::move(fields), std::move(rows), std::move(texts));
}

// Builds a separate store and leaves this table's rows untouched; LoadParsed puts the result in
// place.
ClientDataSet::ParsedPacket ClientDataSet::ParseRows(kelvane::FieldDefs fields, std::vector<Row> rows,
                                                     TextArena texts) const {
  ValidateDefs(fields);
  // Visible, Less and SortOrder index into rows by field number without a range check, so a short
  // row must not get in.
  for (const Row& r : rows) {
    if (r.size() != fields.size()) throw EDatabaseError("A row of the table packet does not match its fields");
  }
  ParsedPacket parsed;
  parsed.store_ = std::make_shared<RowStore>(std::move(fields));
  parsed.store_->Load(std::move(rows), std::move(texts));
  return parsed;
}

void ClientDataSet::LoadParsed(ParsedPacket parsed) {
  Close();
  Attach(std::move(parsed.store_));
}

void ClientDataSet::SaveToStream(Stream& stream) const { WritePacket(stream, false, 65536); }

const kelvane::FieldDefs& ClientDataSet::StoreFields() const {
  if (!store_) throw EDatabaseError("Table '" + Name + "' is not open");
  return store_->Fields();
}

// Lists the live rows in id order, whatever filter or index is set. ApplyRowChanges counts its
// positions in this same order. The pointers lead into the store, so use them before the rows
// change.
std::vector<const Row*> ClientDataSet::NaturalRows() const {
  RequireActive();
  std::vector<const Row*> rows;
  rows.reserve(store_->LiveCount());
  for (RowId id = 0; id < store_->SlotCount(); ++id) {
    if (store_->IsLive(id)) rows.push_back(&store_->Values(id));
  }
  return rows;
}

std::vector<RowStore::RowChange> ClientDataSet::LoggedRowChanges() const {
  RequireActive();
  return store_->LoggedRowChanges();
}

void ClientDataSet::KeepBase() {
  RequireActive();
  store_->KeepBase();
}

void ClientDataSet::ForgetBase() {
  if (store_) store_->ForgetBase();
}

bool ClientDataSet::HasBase() const { return store_ && store_->HasBase(); }

std::vector<const Row*> ClientDataSet::BaseRows() const {
  if (!HasBase()) throw EDatabaseError("Table '" + Name + "' keeps no base");
  return store_->BaseRows();
}

const kelvane::FieldDefs& ClientDataSet::RowFields() const {
  RequireActive();
  return store_->Fields();
}

// Removes rows by their position among the live rows, then adds new ones. The positions must be
// ascending and distinct: with live ids 0, 2 and 3, positions 0 and 2 remove ids 0 and 3, while
// the order 2, 0 ends in the exception below.
void ClientDataSet::ApplyRowChanges(const std::vector<std::size_t>& removedPositions, std::vector<Row> added) {
  RequireActive();
  const std::size_t fieldCount = store_->Fields().size();
  // Checked before Cancel, so a row of the wrong width does not cost the user an edit in progress.
  for (const Row& row : added) {
    if (row.size() != fieldCount) {
      throw EDatabaseError("A row of " + std::to_string(row.size()) + " fields does not fit table '" + Name +
                           "' of " + std::to_string(fieldCount));
    }
  }
  Cancel();
  const ControlsPause pause(*this);
  // The ids are collected first and removed later, so that a position beyond the last row throws
  // while the rows are still complete.
  std::vector<RowId> doomed;
  doomed.reserve(removedPositions.size());
  std::size_t position = 0, next = 0;
  for (RowId id = 0; id < store_->SlotCount() && next < removedPositions.size(); ++id) {
    if (!store_->IsLive(id)) continue;
    if (position++ == removedPositions[next]) {
      doomed.push_back(id);
      ++next;
    }
  }
  if (next != removedPositions.size()) throw EDatabaseError("A row to remove is not in table '" + Name + "'");
  for (RowId id : doomed) store_->Remove(id);
  for (Row& row : added) store_->Add(std::move(row));
}

// Writes the live rows in id order, ignoring filter and index. Just the first fieldCount fields
// are described in the packet; a count above the table's own means the whole structure.
void ClientDataSet::WritePacket(Stream& stream, bool sized, std::size_t piece, std::size_t fieldCount) const {
  RequireActive();
  const kelvane::FieldDefs& all = store_->Fields();
  const kelvane::FieldDefs written(
      all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(fieldCount, all.size())));
  std::vector<const Row*> rows;
  rows.reserve(store_->LiveCount());
  for (RowId id = 0; id < store_->SlotCount(); ++id) {
    if (store_->IsLive(id)) rows.push_back(&store_->Values(id));
  }
  // Measured (and checked) before anything is written.
  const std::size_t total = TablePacketSize(written, rows);
  if (sized) {
    if (total > std::numeric_limits<std::uint32_t>::max()) throw EWriteError("Table '" + Name + "' is too large to write");
    const auto size = static_cast<std::uint32_t>(total);
    // The size goes out lowest byte first: 70000 is 0x00011170 and is written as 70 11 01 00.
    const std::uint8_t size_bytes[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    stream.WriteBuffer(size_bytes, sizeof size_bytes);
  }
  WriteTablePacket(written, rows, total, piece,
                   [&stream](const char* bytes, std::size_t count) { stream.WriteBuffer(bytes, count); });
}

// ---- change log

void ClientDataSet::MergeChangeLog() {
  if (!Active()) return;
  // A modified edit is posted first, so its change is in the log when the log is merged.
  CheckBrowseMode();
  store_->MergeChangeLog();
}

int ClientDataSet::ChangeCount() const { return Active() ? store_->ChangeCount() : 0; }

std::uint64_t ClientDataSet::ChangeSerial() const { return Active() ? store_->ChangeSerial() : 0; }

// Returns whether there was a change to undo, even if the row it concerns is hidden by the filter
// and cannot be made current.
bool ClientDataSet::UndoLastChange(bool followChange) {
  RequireActive();
  Cancel();
  const auto undone = store_->UndoLastChange();
  if (!undone) return false;
  // Undoing an insertion takes the row away, which leaves nothing to move to.
  if (followChange && undone->kind != ChangeKind::Insert) {
    if (const int p = PositionOf(undone->id); p >= 0) SetCurrentPosition(p);
  }
  return true;
}

// ---- editing

void ClientDataSet::StartInsert() {
  RequireActive();
  CheckBrowseMode();
  edit_buf_.assign(fields_.size(), FieldValue());
  edit_row_ = kNoRow;
  // The state must be dsInsert before OnNewRecord runs, because SetFieldValue refuses to write
  // outside edit and insert mode.
  state_ = dsInsert;
  Notify({DataEvent::StateChange});
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    edit_buf_.clear();
    state_ = dsBrowse;
    Notify({DataEvent::StateChange});
    throw;
  }
  // Values set by OnNewRecord do not count as the user's changes. A new row nobody has touched is
  // therefore cancelled, not posted, when CheckBrowseMode leaves it.
  modified_ = false;
  Notify({DataEvent::RecordChange});
}

void ClientDataSet::Insert() { StartInsert(); }

// Differs from Insert in the end flag alone; where the row finally stands is decided by the index
// or its id when it is posted.
void ClientDataSet::Append() {
  StartInsert();
  eof_ = true;
}

void ClientDataSet::Edit() {
  RequireActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no row to edit, editing starts a new one.
  if (order_.empty()) {
    Insert();
    return;
  }
  // The row is remembered by id, since its position may shift while it is edited if another cursor
  // changes the store.
  edit_row_ = order_[static_cast<std::size_t>(pos_)];
  // The buffer is a copy, so other cursors see the stored values until Post.
  edit_buf_ = store_->Values(edit_row_);
  modified_ = false;
  state_ = dsEdit;
  Notify({DataEvent::StateChange});
}

// Checks come first and leave the edit open when they throw, so the user can correct the values
// and post again.
void ClientDataSet::Post() {
  RequireActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  for (const auto& f : fields_) {
    if (f->Required() && edit_buf_[static_cast<std::size_t>(f->Index())].IsNull()) {
      throw EDatabaseError("Field '" + f->FieldName() + "' must have a value");
    }
  }
  RowId id = edit_row_;
  if (state_ == dsEdit && !store_->IsLive(id)) {
    throw EDatabaseError("The record being edited was deleted through another view of table '" + Name + "'");
  }
  const bool inserting = state_ == dsInsert;
  // Runs while the store still has the old values and the buffer the new ones, so the handler can
  // compare them. If it throws, the edit goes on.
  if (!inserting && BeforeUpdate) BeforeUpdate(*this, store_->Values(id), edit_buf_);
  // Editing ends before the store is changed. The store's callbacks notify observers, and in edit
  // mode ActiveRow would hand them the emptied buffer.
  Row values = std::move(edit_buf_);
  edit_buf_.clear();
  edit_row_ = kNoRow;
  modified_ = false;
  state_ = dsBrowse;
  if (inserting) {
    id = store_->Add(std::move(values));
  } else {
    store_->Update(id, std::move(values));
  }
  Notify({DataEvent::StateChange});
  // Makes the posted row current, wherever the index has put it. A row that the filter hides has
  // no position, and the cursor then stays where it is.
  if (const int p = PositionOf(id); p >= 0 && p != pos_) SetCurrentPosition(p);
  if (AfterPost) AfterPost(*this);
}

void ClientDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  edit_buf_.clear();
  edit_row_ = kNoRow;
  modified_ = false;
  state_ = dsBrowse;
  Notify({DataEvent::StateChange});
  // Tells displays to show the stored values again in place of the dropped ones; -1 means there is
  // no row to show.
  Notify({DataEvent::RecordChange, order_.empty() ? -1 : pos_});
}

// During an insertion this merely discards the new row, and no stored row is deleted.
void ClientDataSet::Delete() {
  RequireActive();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (order_.empty()) throw EDatabaseError("Cannot delete from the empty table '" + Name + "'");
  Cancel();
  // RowRemoved takes the id out of order_ and settles the position: the following row becomes
  // current, or the new last one if the end was deleted.
  store_->Remove(order_[static_cast<std::size_t>(pos_)]);
  if (AfterDelete) AfterDelete(*this);
}

// Ends an edit before the cursor moves or its settings change: modified values are posted, an
// untouched buffer is dropped. Post may throw, which stops the caller before it has moved.
void ClientDataSet::CheckBrowseMode() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  if (modified_) {
    Post();
  } else {
    Cancel();
  }
}

// ---- navigation

int ClientDataSet::RecordCount() const { return static_cast<int>(order_.size()); }

// Counts from 1, with 0 for no rows, whereas pos_ counts from 0.
int ClientDataSet::RecNo() const { return order_.empty() ? 0 : pos_ + 1; }

// Clears both end flags, so First and Last set theirs after calling it.
void ClientDataSet::SetCurrentPosition(int position) {
  const bool moved = position != pos_;
  pos_ = position;
  bof_ = eof_ = false;
  if (moved) Notify({DataEvent::Scroll, pos_});
}

void ClientDataSet::First() {
  RequireActive();
  CheckBrowseMode();
  if (!order_.empty()) SetCurrentPosition(0);
  bof_ = true;
  eof_ = order_.empty();
}

void ClientDataSet::Last() {
  RequireActive();
  CheckBrowseMode();
  if (!order_.empty()) SetCurrentPosition(static_cast<int>(order_.size()) - 1);
  eof_ = true;
  bof_ = order_.empty();
}

void ClientDataSet::Next() {
  RequireActive();
  CheckBrowseMode();
  if (pos_ + 1 < static_cast<int>(order_.size())) {
    SetCurrentPosition(pos_ + 1);
  } else {
    // Running past the last row leaves it current and sets just the flag. A loop that tests the
    // flag after Next thus handles the last row once and then stops.
    eof_ = true;
  }
}

void ClientDataSet::Prior() {
  RequireActive();
  CheckBrowseMode();
  if (pos_ > 0 && !order_.empty()) {
    SetCurrentPosition(pos_ - 1);
  } else {
    bof_ = true;
  }
}

void ClientDataSet::SetRecNo(int recno) {
  RequireActive();
  CheckBrowseMode();
  if (order_.empty()) return;
  // Numbers out of range go to the nearest end: with 5 rows, 9 gives position 4 and 0 gives
  // position 0.
  SetCurrentPosition(std::clamp(recno, 1, static_cast<int>(order_.size())) - 1);
}

RowId ClientDataSet::current_row() const {
  return order_.empty() ? kNoRow : order_[static_cast<std::size_t>(pos_)];
}

// Returns the edit buffer while editing or inserting, so unposted values are what a reader sees.
// Null means an empty view in browse mode.
const Row* ClientDataSet::ActiveRow() const {
  if (state_ == dsEdit || state_ == dsInsert) return &edit_buf_;
  if (order_.empty()) return nullptr;
  return &store_->Values(order_[static_cast<std::size_t>(pos_)]);
}

RowId ClientDataSet::RowIdAt(int position) const { return order_.at(static_cast<std::size_t>(position)); }

const FieldValue& ClientDataSet::ValueAt(int position, int field_index) const {
  return store_->Values(RowIdAt(position)).at(static_cast<std::size_t>(field_index));
}

// Gives -1 for a row that is deleted or hidden. Without an index the ids ascend and a binary
// search works; with one, the list has to be walked.
int ClientDataSet::PositionOf(RowId id) const {
  if (!Active() || !store_->IsLive(id)) return -1;
  if (sort_.empty()) {  // natural order is id order
    const auto it = std::lower_bound(order_.begin(), order_.end(), id);
    return it != order_.end() && *it == id ? static_cast<int>(it - order_.begin()) : -1;
  }
  const auto it = std::find(order_.begin(), order_.end(), id);
  return it != order_.end() ? static_cast<int>(it - order_.begin()) : -1;
}

// ---- fields

int ClientDataSet::FieldIndex(std::string_view name) const {
  for (const auto& f : fields_) {
    if (SameFieldName(f->FieldName(), name)) return f->Index();
  }
  return -1;
}

DataField* ClientDataSet::FindField(std::string_view name) const {
  const int i = FieldIndex(name);
  return i < 0 ? nullptr : fields_[static_cast<std::size_t>(i)].get();
}

DataField& ClientDataSet::FieldByName(std::string_view name) const {
  if (DataField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + std::string(name) + "' not found" + (Name.empty() ? "" : " in table '" + Name + "'"));
}

DataField& ClientDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw EDatabaseError("Field index " + std::to_string(index) + " out of range");
  }
  return *fields_[static_cast<std::size_t>(index)];
}

void ClientDataSet::SetFieldValue(int index, FieldValue value) {
  if (state_ != dsEdit && state_ != dsInsert) {
    throw EDatabaseError("Table '" + Name + "' is not in edit or insert mode");
  }
  edit_buf_[static_cast<std::size_t>(index)] = std::move(value);
  modified_ = true;
  // A row being inserted has no position yet, hence -1.
  Notify({DataEvent::RecordChange, state_ == dsEdit ? pos_ : -1, -1, fields_[static_cast<std::size_t>(index)].get()});
}

// ---- bookmarks

void ClientDataSet::GotoBookmark(const Bookmark& bookmark) {
  RequireActive();
  // Comes before the lookup, because posting can move the bookmarked row to another position or
  // hide it.
  CheckBrowseMode();
  const int p = PositionOf(bookmark.row);
  if (p < 0) throw EDatabaseError("Record not found in table '" + Name + "'");
  SetCurrentPosition(p);
}

bool ClientDataSet::BookmarkValid(const Bookmark& bookmark) const { return PositionOf(bookmark.row) >= 0; }

// ---- notification

void ClientDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) Notify({DataEvent::DataSetChange});
}

void ClientDataSet::Notify(const DataChange& change) {
  if (disable_count_ > 0) return;
  // A handler may unlink sources while the list is being walked, which ForEachLinked allows for.
  ForEachLinked(sources_, [&](DataSetSource* s) { s->Notify(change); });
}

// ---- settings: filter, index, master link

void ClientDataSet::ChangeSettings(bool keep_current, const std::function<void(Settings&)>& change) {
  if (Active()) CheckBrowseMode();
  const Settings saved = settings_;
  change(settings_);
  try {
    ApplySettings(keep_current);
  } catch (...) {
    settings_ = saved;
    ApplySettings(keep_current);
    throw;
  }
}

void ClientDataSet::SetFilter(std::string_view text) {
  // Parsed before anything is changed, so a text with a syntax error leaves the present filter in
  // force.
  auto parsed = ParseFilter(text);
  if (!settings_.filtered) {  // takes effect when Filtered is switched on
    settings_.filter_text = std::string(text);
    settings_.filter = std::move(parsed);
    return;
  }
  ChangeSettings(false, [&](Settings& s) {
    s.filter_text = std::string(text);
    s.filter = std::move(parsed);
  });
}

void ClientDataSet::SetFiltered(bool filtered) {
  if (filtered == settings_.filtered) return;
  ChangeSettings(false, [&](Settings& s) { s.filtered = filtered; });
}

// The test is held by plain pointer and not owned; it must live until it is replaced or the cursor
// is done with it.
void ClientDataSet::SetRowTest(RowTest* test) {
  if (test == row_test_) return;
  row_test_ = test;
  if (row_test_) row_test_->Forget(kNoRow);
  RowTestChanged();
}

void ClientDataSet::RowTestChanged() {
  // Does not end an edit in progress, unlike a change of settings. The edited row is known by id,
  // so Post still finds it in the rebuilt order.
  ApplySettings(true);
}

void ClientDataSet::SetIndexName(std::string_view name) {
  // Looked up just for its failure: an unknown name is reported before any setting changes.
  if (!name.empty()) index_defs_.Find(name);
  ChangeSettings(true, [&](Settings& s) {
    // Index name and field names exclude each other, so setting one clears the other here and in
    // SetIndexFieldNames.
    s.index_name = std::string(name);
    s.index_field_names.clear();
  });
}

void ClientDataSet::SetIndexFieldNames(std::string_view names) {
  ChangeSettings(true, [&](Settings& s) {
    s.index_field_names = std::string(names);
    s.index_name.clear();
  });
}

void ClientDataSet::AddIndex(std::string name, std::string fields, IndexOptions options) {
  if (name.empty()) throw EDatabaseError("An index needs a name");
  if (index_defs_.IndexOf(name) >= 0) throw EDatabaseError("Index '" + name + "' already exists");
  if (SplitFieldNames(fields).empty()) throw EDatabaseError("Index '" + name + "' has no fields");
  // The result is discarded; the call reports a missing field now. On a closed table that has to
  // wait until the index is used.
  if (Active()) ResolveIndex(fields, false);
  index_defs_.defs_.push_back(IndexDef{std::move(name), std::move(fields), options});
}

void ClientDataSet::DeleteIndex(std::string_view name) {
  const int i = index_defs_.IndexOf(name);
  if (i < 0) throw EDatabaseError("Index '" + std::string(name) + "' not found");
  // Determined before the entry is erased. If the index was in use, rows go back to id order and
  // the current row is kept.
  const bool current = SameFieldName(settings_.index_name, index_defs_.defs_[static_cast<std::size_t>(i)].Name);
  index_defs_.defs_.erase(index_defs_.defs_.begin() + i);
  if (current) ChangeSettings(true, [](Settings& s) { s.index_name.clear(); });
}

void ClientDataSet::SetMasterSource(DataSetSource* source) {
  if (source == settings_.master_source) return;
  if (source && source->DataSet() == this) throw EDatabaseError("Table '" + Name + "' cannot be its own master");
  DataSetSource* const old = settings_.master_source;
  // The observer lists are changed after the new settings have been accepted. If this throws, the
  // old master is still the one being observed.
  ChangeSettings(false, [&](Settings& s) { s.master_source = source; });
  if (old) old->RemoveObserver(master_link_.get());
  if (source) source->AddObserver(master_link_.get());
}

void ClientDataSet::SetMasterFields(std::string_view names) {
  ChangeSettings(false, [&](Settings& s) { s.master_fields = std::string(names); });
}

// Called as the source is destroyed, so there is no observer to remove. Without a master the link
// no longer limits the rows.
void ClientDataSet::MasterSourceGone() {
  settings_.master_source = nullptr;
  if (Active()) ApplySettings(false);
}

void ClientDataSet::MasterChanged(const DataChange& change) {
  // A field being edited in the master does not move the details; they follow once the change is
  // posted or another row becomes current.
  if (!Active() || change.event == DataEvent::RecordChange) return;
  std::vector<FieldValue> values;
  const bool has_record = ReadMasterValues(values);
  const bool linked = settings_.master_source && !settings_.master_fields.empty();
  if (!linked && !master_linked_) return;
  // Rebuilding would send the detail cursor back to its first row, so it is skipped when the
  // linking values are the same as before, as when some other field of the master row was posted.
  if (linked == master_linked_ && has_record == !master_empty_ && values == master_values_) return;
  // An edit in progress is completed while its row still belongs to the view of the old master
  // row.
  CheckBrowseMode();
  ApplySettings(false);
}

// Reads the master's current values of the master fields; false when the master shows no record.
bool ClientDataSet::ReadMasterValues(std::vector<FieldValue>& values) const {
  values.clear();
  const ClientDataSet* master = settings_.master_source ? settings_.master_source->DataSet() : nullptr;
  if (!master || !master->Active() || master->IsEmpty()) return false;
  for (const std::string& name : SplitFieldNames(settings_.master_fields)) {
    values.push_back(master->FieldByName(name).Value());
  }
  return true;
}

// Turns field names into sort keys, with one direction for the whole index. No names give no keys,
// which means id order.
std::vector<ClientDataSet::SortKey> ClientDataSet::ResolveIndex(std::string_view fields, bool descending) const {
  std::vector<SortKey> keys;
  for (const std::string& name : SplitFieldNames(fields)) {
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError("Field '" + name + "' not found" + (Name.empty() ? "" : " in table '" + Name + "'"));
    keys.push_back(SortKey{i, descending});
  }
  return keys;
}

// Translates the names in the settings into field numbers and master values, which Visible and
// Less then use for each row without another lookup. It throws at the first name that does not
// fit.
void ClientDataSet::ResolveSettings() {
  filter_field_ = -1;
  if (settings_.filtered && settings_.filter) {
    filter_field_ = FieldIndex(settings_.filter->field);
    if (filter_field_ < 0 || !IsNumeric(fields_[static_cast<std::size_t>(filter_field_)]->DataType())) {
      // Reset before throwing, so that no unsuitable field number is left behind for Visible.
      filter_field_ = -1;
      throw EDatabaseError("Filter field '" + settings_.filter->field + "' is not an integer field of table '" + Name + "'");
    }
  }
  if (!settings_.index_name.empty()) {
    const IndexDef& def = index_defs_.Find(settings_.index_name);
    sort_ = ResolveIndex(def.Fields, (def.Options & ixDescending) != 0);
  } else {
    sort_ = ResolveIndex(settings_.index_field_names, false);
  }
  detail_fields_.clear();
  master_linked_ = settings_.master_source && !settings_.master_fields.empty();
  master_empty_ = false;
  master_values_.clear();
  if (master_linked_) {
    const auto names = SplitFieldNames(settings_.master_fields);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The leading index fields are the detail fields; without them, the same names.
      const int f = i < sort_.size() ? sort_[i].field : FieldIndex(names[i]);
      if (f < 0) throw EDatabaseError("Field '" + names[i] + "' not found" + (Name.empty() ? "" : " in table '" + Name + "'"));
      detail_fields_.push_back(f);
    }
    master_empty_ = !ReadMasterValues(master_values_);
  }
}

void ClientDataSet::ApplySettings(bool keep_current) {
  if (!Active()) return;
  // Taken before the rebuild, since a position means nothing in the new order while an id still
  // does.
  const RowId current = current_row();
  ResolveSettings();
  RebuildOrder();
  const int p = keep_current ? PositionOf(current) : -1;
  pos_ = p >= 0 ? p : 0;
  eof_ = order_.empty();
  // Counts as the beginning when the former current row was not kept or is no longer shown.
  bof_ = p < 0 || order_.empty();
  Notify({DataEvent::DataSetChange});
}

// Tests a row against the filter and the master link; both must hold.
bool ClientDataSet::Visible(const Row& row) const {
  if (filter_field_ >= 0) {
    const FieldValue& v = row[static_cast<std::size_t>(filter_field_)];
    // A null in the filter field matches no filter value, and the row is hidden.
    if (!v.IsInteger() || v.AsInteger() != settings_.filter->value) return false;
  }
  if (master_linked_) {
    // A master without a current record has no details, so nothing is shown.
    if (master_empty_) return false;
    for (std::size_t i = 0; i < detail_fields_.size(); ++i) {
      if (!(row[static_cast<std::size_t>(detail_fields_[i])] == master_values_[i])) return false;
    }
  }
  return true;
}

bool ClientDataSet::Shown(RowId id) const {
  const Row& row = store_->Values(id);
  // The row test comes last and is asked just about rows that pass the filter and the master link.
  return Visible(row) && (!row_test_ || row_test_->Passes(id, row));
}

bool ClientDataSet::Less(RowId a, RowId b) const {
  const Row& x = store_->Values(a);
  const Row& y = store_->Values(b);
  for (const SortKey& k : sort_) {
    const auto f = static_cast<std::size_t>(k.field);
    int c = CompareValues(x[f], y[f], store_->Fields()[f].type);
    if (c != 0) return k.descending ? c > 0 : c < 0;
  }
  // Equal rows go by ascending id, in a descending index too. This makes the order total, so
  // InsertPosition finds exactly one place for a row and agrees with SortOrder.
  return a < b;
}

void ClientDataSet::RebuildOrder() {
  order_.clear();
  const bool all = filter_field_ < 0 && !master_linked_ && !row_test_;
  // Memory is reserved when the final count is known; with a filter it could be far more than
  // needed.
  order_.reserve(all ? store_->LiveCount() : 0);
  const auto n = static_cast<RowId>(store_->SlotCount());
  // Walking the ids upwards leaves order_ ascending, which the binary searches for the unsorted
  // case depend on.
  for (RowId id = 0; id < n; ++id) {
    if (store_->IsLive(id) && (all || Shown(id))) order_.push_back(id);
  }
  if (!sort_.empty()) SortOrder();
}

// Sorts order_ by the index. Each row first gets a 64-bit key that orders like its leading sort
// field (exactly for numbers, by the first 7 bytes of the case-folded text for texts), so most comparisons
// never touch the rows; equal keys fall back to the full comparison.
void ClientDataSet::SortOrder() {
  const SortKey lead = sort_.front();
  const auto f = static_cast<std::size_t>(lead.field);
  const bool numeric = IsNumeric(store_->Fields()[f].type);
  const bool exact = numeric && sort_.size() == 1;  // equal keys mean equal rows: ids decide
  struct Keyed {
    std::uint64_t key;
    RowId id;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(order_.size());
  for (const RowId id : order_) {
    const FieldValue& v = store_->Values(id)[f];
    // Null keeps key 0, below the marker bit that other values carry, so nulls come first.
    std::uint64_t key = 0;
    if (!v.IsNull()) {
      if (numeric) {
        // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF and
        // 0 becomes 0x80000000. Bit 32 lifts even the smallest number above null.
        key = std::uint64_t{1} << 32 | (static_cast<std::uint32_t>(v.AsInteger()) ^ 0x80000000u);
      } else {
        // Bit 56 sits just above the seven text bytes, so an empty text still sorts after null.
        key = std::uint64_t{1} << 56;
        // Cut at a character, so that the folded prefix is a prefix of the folded text.
        const std::string_view text = v.AsText();
        // Seven folded bytes are used at most, so folding a long text beyond its first 32 bytes
        // would be wasted work.
        std::size_t cut = std::min<std::size_t>(text.size(), 32);
        while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        const std::string folded = FoldedText(text.substr(0, cut));
        for (std::size_t i = 0; i < 7 && i < folded.size(); ++i) {
          // The first byte goes to bits 48 to 55 and the seventh to bits 0 to 7, so comparing the
          // numbers compares the texts from the left.
          key |= std::uint64_t{static_cast<unsigned char>(folded[i])} << (8 * (6 - i));
        }
      }
    }
    // Inverting the key reverses the order, which puts nulls last as Less does for a descending
    // field. Equal keys stay equal, so ids still ascend among them.
    keyed.push_back({lead.descending ? ~key : key, id});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return exact ? a.id < b.id : Less(a.id, b.id);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) order_[i] = keyed[i].id;
}

// The row itself must not be in order_ at this point: with its new values it could stand out of
// order and mislead the binary search. Without sort keys Less compares ids, so this serves both
// cases.
int ClientDataSet::InsertPosition(RowId id) const {
  const auto it = std::lower_bound(order_.begin(), order_.end(), id, [this](RowId a, RowId b) { return Less(a, b); });
  return static_cast<int>(it - order_.begin());
}

// ---- keeping the order in step with the rows

// A row at old_position has left the order; the current row stays current when it was another.
void ClientDataSet::AfterRowLeft(int old_position) {
  const bool was_current = old_position == pos_;
  // With the cursor at 3, a row leaving position 1 moves it to 2, where the same row now stands.
  if (old_position < pos_) --pos_;
  const int n = static_cast<int>(order_.size());
  // When the current row was the last one, the cursor steps back to the new last row; otherwise
  // the next row has moved into its place.
  if (pos_ >= n) pos_ = std::max(0, n - 1);
  if (n == 0) eof_ = bof_ = true;
  Notify({DataEvent::RowRemoved, old_position});
  if (was_current) Notify({DataEvent::Scroll, n == 0 ? -1 : pos_});
}

// A row has entered the order at position; current_before is the row that was current.
void ClientDataSet::AfterRowEntered(int position, RowId current_before) {
  // The view was empty, so the new row becomes current and neither end flag holds any longer.
  if (current_before == kNoRow) {
    pos_ = 0;
    eof_ = bof_ = false;
  } else if (position <= pos_) {
    ++pos_;
  }
  Notify({DataEvent::RowInserted, position});
  if (current_before == kNoRow) Notify({DataEvent::Scroll, pos_});
}

void ClientDataSet::RowInserted(RowId id) {
  if (row_test_) row_test_->Forget(id);
  if (!Shown(id)) return;
  // Read before the insertion, while pos_ still points at the right row.
  const RowId current = current_row();
  const int p = InsertPosition(id);
  order_.insert(order_.begin() + p, id);
  AfterRowEntered(p, current);
}

// Takes the row out of its old place and puts it in at its new one. Depending on visibility before
// and after, observers see an insertion, a removal, a change in place or a move.
void ClientDataSet::RowUpdated(RowId id) {
  const RowId current = current_row();
  int old = -1;
  if (sort_.empty()) {
    const auto it = std::lower_bound(order_.begin(), order_.end(), id);
    if (it != order_.end() && *it == id) old = static_cast<int>(it - order_.begin());
  } else if (const auto it = std::find(order_.begin(), order_.end(), id); it != order_.end()) {
    old = static_cast<int>(it - order_.begin());
  }
  if (row_test_) row_test_->Forget(id);
  const bool visible = Shown(id);
  if (old < 0) {
    // The new values have brought the row into view, which to this cursor is the same as a new
    // row.
    if (visible) RowInserted(id);
    return;
  }
  order_.erase(order_.begin() + old);
  if (!visible) {
    AfterRowLeft(old);
    return;
  }
  const int p = InsertPosition(id);
  order_.insert(order_.begin() + p, id);
  // The cursor follows its own row to the new place. Otherwise it makes up for the removal and
  // then the insertion: at 4, a row going from 1 to 4 leaves it at 3, and at 2, one going from 5
  // to 0 leaves it at 3.
  if (current == id) {
    pos_ = p;
  } else {
    if (old < pos_) --pos_;
    if (p <= pos_) ++pos_;
  }
  if (p == old) {
    Notify({DataEvent::RowChanged, p});
  } else {
    Notify({DataEvent::RowMoved, old, p});
  }
}

void ClientDataSet::RowRemoved(RowId id) {
  // The edit is dropped while the row is still in order_, so the notices from Cancel refer to a
  // valid position.
  if (state_ == dsEdit && edit_row_ == id) Cancel();
  const int old = [&] {
    const auto it = sort_.empty() ? std::lower_bound(order_.begin(), order_.end(), id)
                                  : std::find(order_.begin(), order_.end(), id);
    return it != order_.end() && *it == id ? static_cast<int>(it - order_.begin()) : -1;
  }();
  // A row that this cursor did not show leaves its order and position as they are.
  if (old < 0) return;
  order_.erase(order_.begin() + old);
  AfterRowLeft(old);
}

// ---- locate

bool ClientDataSet::Locate(std::string_view field_name, const FieldValue& value, LocateOptions options) {
  RequireActive();
  CheckBrowseMode();
  const DataField& field = FieldByName(field_name);
  const auto f = static_cast<std::size_t>(field.Index());
  const int n = static_cast<int>(order_.size());
  int found = -1;
  if (IsNumeric(field.DataType())) {
    // A text is converted once to the field's type, so the loop compares stored numbers directly.
    FieldValue target = value;
    if (value.IsText()) {
      try {
        target = DataField::FromText(store_->Fields()[f], value.AsText());
      } catch (const EConvertError&) {
        return false;  // a text that is no number matches no number
      }
    }
    for (int i = 0; i < n && found < 0; ++i) {
      if (store_->Values(order_[static_cast<std::size_t>(i)])[f] == target) found = i;
    }
  } else {
    // Conversely, an integer sought in a text field is compared by its decimal digits, so 7 finds
    // "7" but not "07".
    const std::string target = value.IsInteger() ? std::to_string(value.AsInteger()) : std::string(value.AsText());
    const bool ignore_case = (options & loCaseInsensitive) != 0;
    for (int i = 0; i < n && found < 0; ++i) {
      const std::string_view v = store_->Values(order_[static_cast<std::size_t>(i)])[f].AsText();  // null reads ""
      if (ignore_case ? SameTextIgnoringCase(v, target) : v == target) found = i;
    }
  }
  if (found < 0) return false;
  SetCurrentPosition(found);
  return true;
}

}  // namespace kelvane

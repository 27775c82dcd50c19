#pragma once
// The link between a table cursor and what shows it. Observers learn precisely what changed, so a
// list view can update one row instead of reloading everything.
#include <functional>
#include <vector>

namespace kelvane {

class TClientDataSet;
class TDataSource;
class TField;

enum class DataEvent {
  DataSetChange,  // anything may have changed: reload (also the one refresh after EnableControls)
  Scroll,         // another record became current
  RecordChange,   // the current record's values changed (a field set while editing); field may say which
  StateChange,    // browse / edit / insert / inactive changed
  RowInserted,    // a row appeared at position row of the visible order
  RowRemoved,     // the row at position row left the visible order
  RowChanged,     // the row at position row has new values and kept its position
  RowMoved,       // the row at position row has new values and now stands at position to
                  // (positions in the order before and after the move; same as remove + insert)
};

struct DataChange {
  DataEvent event;
  int row = -1;
  int to = -1;
  TField* field = nullptr;
};

// Unlinks itself from its data sources when destroyed, so either side may go first.
class DataObserver {
 public:
  virtual void DataChanged(TDataSource& source, const DataChange& change) = 0;
  virtual void SourceDestroyed(TDataSource& /*source*/) {}

 protected:
  DataObserver() = default;
  DataObserver(const DataObserver&) = delete;
  DataObserver& operator=(const DataObserver&) = delete;
  ~DataObserver();

 private:
  friend class TDataSource;
  std::vector<TDataSource*> linked_;
};

// Calls f for each item of a list that f may shrink (an item unlinking itself or another):
// no item is called twice and none after it was unlinked; no copy of the list is made.
template <typename T, typename F>
void ForEachLinked(std::vector<T*>& list, F f) {
  for (std::size_t i = 0; i < list.size();) {
    T* item = list[i];
    f(item);
    if (i < list.size() && list[i] == item) ++i;
  }
}

class TDataSource {
 public:
  explicit TDataSource(TClientDataSet* dataset = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TClientDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TClientDataSet* dataset);

  void AddObserver(DataObserver* observer);
  void RemoveObserver(DataObserver* observer);

  // Runs on scroll, record change and data-set change (the row events count as data-set changes
  // of the visible rows); field is set when one field of the current record changed.
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;

 private:
  friend class TClientDataSet;
  friend class DataObserver;
  void Notify(const DataChange& change);
  void DataSetDestroyed() { dataset_ = nullptr; }

  TClientDataSet* dataset_ = nullptr;
  std::vector<DataObserver*> observers_;
};

}  // namespace kelvane

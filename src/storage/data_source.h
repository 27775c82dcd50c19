#pragma once
// The link between a table cursor and what shows it. Observers learn precisely what changed, so a
// list view can update one row instead of reloading everything.
#include <functional>
#include <vector>

namespace kelvane {

class ClientDataSet;
class DataSetSource;
class DataField;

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
  DataField* field = nullptr;
};

// Unlinks itself from its data sources when destroyed, so either side may go first.
class DataObserver {
 public:
  virtual void DataChanged(DataSetSource& source, const DataChange& change) = 0;
  virtual void SourceDestroyed(DataSetSource& /*source*/) {}

 protected:
  DataObserver() = default;
  DataObserver(const DataObserver&) = delete;
  DataObserver& operator=(const DataObserver&) = delete;
  ~DataObserver();

 private:
  friend class DataSetSource;
  std::vector<DataSetSource*> linked_;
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

class DataSetSource {
 public:
  explicit DataSetSource(ClientDataSet* dataset = nullptr);
  ~DataSetSource();
  DataSetSource(const DataSetSource&) = delete;
  DataSetSource& operator=(const DataSetSource&) = delete;

  ClientDataSet* DataSet() const { return dataset_; }
  void SetDataSet(ClientDataSet* dataset);

  void AddObserver(DataObserver* observer);
  void RemoveObserver(DataObserver* observer);

  // Runs on scroll, record change and data-set change (the row events count as data-set changes
  // of the visible rows); field is set when one field of the current record changed.
  std::function<void(DataSetSource&, DataField*)> OnDataChange;
  std::function<void(DataSetSource&)> OnStateChange;

 private:
  friend class ClientDataSet;
  friend class DataObserver;
  void Notify(const DataChange& change);
  void DataSetDestroyed() { dataset_ = nullptr; }

  ClientDataSet* dataset_ = nullptr;
  std::vector<DataObserver*> observers_;
};

}  // namespace kelvane

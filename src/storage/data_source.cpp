/*
 * Keeps the links between a table, its sources and their observers, and passes changes along them.
 * Each link is recorded at both ends, so whichever side is destroyed or re-pointed takes itself
 * out of the other's list.
 */
#include "storage/data_source.h"

#include <algorithm>

#include "storage/dataset.h"

namespace kelvane {

DataSetSource::DataSetSource(ClientDataSet* dataset) { SetDataSet(dataset); }

namespace {

template <typename T>
void Erase(std::vector<T*>& v, T* item) {
  v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

}  // namespace

DataObserver::~DataObserver() {
  for (DataSetSource* s : linked_) Erase(s->observers_, this);
}

DataSetSource::~DataSetSource() {
  if (dataset_) Erase(dataset_->sources_, this);
  // The list is emptied first and each observer unlinked before its callback, so a callback that
  // calls RemoveObserver finds nothing left to undo.
  const auto observers = std::move(observers_);
  observers_.clear();
  for (DataObserver* o : observers) {
    Erase(o->linked_, this);
    o->SourceDestroyed(*this);
  }
}

void DataSetSource::SetDataSet(ClientDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_) Erase(dataset_->sources_, this);
  dataset_ = dataset;
  if (dataset_) dataset_->sources_.push_back(this);
  Notify({DataEvent::DataSetChange});
}

void DataSetSource::AddObserver(DataObserver* observer) {
  // A second entry would deliver each change to the observer twice.
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
  observers_.push_back(observer);
  observer->linked_.push_back(this);
}

void DataSetSource::RemoveObserver(DataObserver* observer) {
  Erase(observers_, observer);
  Erase(observer->linked_, this);
}

void DataSetSource::Notify(const DataChange& change) {
  ForEachLinked(observers_, [&](DataObserver* o) { o->DataChanged(*this, change); });
  if (change.event == DataEvent::StateChange) {
    if (OnStateChange) OnStateChange(*this);
  } else if (OnDataChange) {
    OnDataChange(*this, change.field);
  }
}

}  // namespace kelvane

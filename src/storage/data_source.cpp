#include "storage/data_source.h"

#include <algorithm>

#include "storage/dataset.h"

namespace kelvane {

TDataSource::TDataSource(TClientDataSet* dataset) { SetDataSet(dataset); }

TDataSource::~TDataSource() {
  if (dataset_) {
    auto& s = dataset_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  const auto observers = observers_;
  for (DataObserver* o : observers) o->SourceDestroyed(*this);
}

void TDataSource::SetDataSet(TClientDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_) {
    auto& s = dataset_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  dataset_ = dataset;
  if (dataset_) dataset_->sources_.push_back(this);
  Notify({DataEvent::DataSetChange});
}

void TDataSource::AddObserver(DataObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void TDataSource::RemoveObserver(DataObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TDataSource::Notify(const DataChange& change) {
  const auto observers = observers_;  // an observer may unlink itself (or another) meanwhile
  for (DataObserver* o : observers) {
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) o->DataChanged(*this, change);
  }
  if (change.event == DataEvent::StateChange) {
    if (OnStateChange) OnStateChange(*this);
  } else if (OnDataChange) {
    OnDataChange(*this, change.field);
  }
}

}  // namespace kelvane

#include "app/recovery_writer.h"

#include <exception>
#include <utility>

#include <QMetaObject>

#include "storage/vault_document.h"

namespace kelvane {

RecoveryWriter::RecoveryWriter(VaultDocument& document, QObject* parent)
    : QObject(parent), document_(document), worker_([this] { Work(); }) {
  document_.SetUnsavedChangesListener(this);
  // Every change of the rows reaches the data sources, an undo from the list included.
  for (DataSetSource* source : {&document_.passwordCategorySource, &document_.passwordSource,
                                &document_.cardCategorySource, &document_.cardSource}) {
    source->AddObserver(this);
  }
}

RecoveryWriter::~RecoveryWriter() {
  // The document is gone already (its services outlive it): nothing of it is touched here.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    pending_.reset();
  }
  wake_.notify_one();
  worker_.join();
}

std::string RecoveryWriter::LastFailure() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lastFailure_;
}

void RecoveryWriter::DataChanged(DataSetSource&, const DataChange&) { UnsavedChangesChanged(); }

void RecoveryWriter::UnsavedChangesChanged() {
  const bool unsaved = document_.IsModified();
  if (unsaved != unsaved_) {
    unsaved_ = unsaved;
    if (OnUnsavedChanged) OnUnsavedChanged(unsaved);
  }
  if (!unsaved) {
    // Saved, declined, undone or read anew: at once, so that no later start offers what the file
    // holds already.
    RemoveWritten();
    return;
  }
  // A recovery file this vault restored from is this writer's to replace, or to remove at the save.
  if (writtenFile_.empty()) writtenFile_ = document_.RecoveryFile();
  if (scheduled_) return;
  // Once the change is complete (an import posts many rows, a dialog posts and then moves on).
  scheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { WriteNow(); }, Qt::QueuedConnection);
}

void RecoveryWriter::WriteNow() {
  scheduled_ = false;
  if (!document_.IsModified()) {
    RemoveWritten();
    return;
  }
  const std::string fileName = document_.RecoveryFile();
  const std::array<LocalDataSet*, 4>& tables = document_.Tables();
  std::array<std::uint64_t, 4> serials{};
  for (std::size_t t = 0; t < tables.size(); ++t) serials[t] = tables[t]->ChangeSerial();
  if (serials == writtenSerials_ && fileName == writtenFile_) return;
  if (fileName != writtenFile_) RemoveWritten();  // the vault has another name now (Save As)
  if (fileName.empty()) return;                   // no file yet: nowhere beside it
  std::string bytes;
  try {
    bytes = document_.RecoveryBytes();
  } catch (const std::exception& failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastFailure_ = failure.what();
    return;
  }
  writtenSerials_ = serials;
  writtenFile_ = fileName;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ = Job{fileName, std::move(bytes), epoch_};
  }
  wake_.notify_one();
}

void RecoveryWriter::RemoveWritten() {
  writtenSerials_ = {};
  if (writtenFile_.empty()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  ++epoch_;
  pending_.reset();
  try {
    RemoveRecoveryFile(std::exchange(writtenFile_, {}));
  } catch (const std::exception& failure) {
    lastFailure_ = failure.what();
  }
}

void RecoveryWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pending_; });
    if (stopping_) return;
    Job job = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    // Written and flushed without the lock, so the user-interface thread never waits for the
    // disk; renamed under it, so that a removal in between wins.
    std::optional<RecoveryFileWrite> write;
    std::string failure;
    try {
      write.emplace(job.fileName, job.bytes);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    lock.lock();
    if (write && job.epoch == epoch_) {
      try {
        write->Commit();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    lastFailure_ = failure;
    // The temporary file of a write that did not land goes with it, outside the lock.
    lock.unlock();
    write.reset();
    lock.lock();
  }
}

}  // namespace kelvane

#pragma once
// RecoveryWriter keeps the recovery file of the open vault (storage/recovery_file.h) up to date:
// after every change of what is unsaved it makes the file's bytes on the user-interface thread
// (only the changed rows, sealed) and hands them to a thread of its own, which writes, flushes
// and renames them into place, so that a slow disk never holds up the window. A save, a declined
// save or an undo back to the file's content removes the file at once, on the user-interface
// thread; a write still under way then never lands.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QObject>

#include "storage/data_source.h"
#include "storage/recovery_file.h"

namespace kelvane {

class VaultDocument;

class RecoveryWriter final : public QObject, public UnsavedChangesListener, private DataObserver {
 public:
  // Listens to document, which it must outlive (as the document's services do): the document's end
  // still tells it of its last save.
  explicit RecoveryWriter(VaultDocument& document, QObject* parent = nullptr);
  // Waits for the write under way; one only asked for is dropped (the document's end saves).
  ~RecoveryWriter() override;

  void UnsavedChangesChanged() override;
  // Runs when the vault goes from saved to unsaved or back: the caption and the tray's tip.
  std::function<void(bool unsaved)> OnUnsavedChanged;
  // The last failure to write the file, empty after a write that landed.
  std::string LastFailure() const;

 private:
  void DataChanged(DataSetSource& source, const DataChange& change) override;
  void WriteNow();
  void RemoveWritten();
  void Work();

  struct Job {
    std::string fileName;
    std::string bytes;
    std::uint64_t epoch;
  };

  VaultDocument& document_;
  bool scheduled_ = false;
  bool unsaved_ = false;
  std::array<std::uint64_t, 4> writtenSerials_{};
  std::string writtenFile_;  // the recovery file this writer last handed over

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  std::uint64_t epoch_ = 0;  // a job of an older epoch must not land
  bool stopping_ = false;
  std::string lastFailure_;
  std::thread worker_;
};

}  // namespace kelvane

#pragma once
// VaultFileWatcher: notices when the open vault's file changes on disk (another machine's change
// brought by a sync engine, kelvane-cli) and brings that change into the document: quietly when
// nothing is unsaved, else merged with the unsaved changes, said in the status bar with any conflicts.
//
// It watches the file and its folder (QFileSystemWatcher, whose watch on the file ends when a save
// or a sync engine replaces it by a rename, so it is armed again on every check), and polls the
// file's state as well for file systems that send no events. Our own saves change nothing: the
// document knows the version it wrote. While a modal window is open (an entry dialog, a question)
// the check waits until it closes.
//
// It also looks for the copies that sync engines leave beside the vault when two versions met (at
// open and at each check) and offers to merge each one: Yes merges, saves, and sets the copy aside;
// a copy declined or unreadable is not asked about again while the program runs.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>

#include "platform/timer_source.h"
#include "storage/vault_merge.h"

namespace kelvane {

class FileCommands;
class MainWindow;
class VaultDocument;

class VaultFileWatcher final : public QObject {
  Q_OBJECT

 public:
  // How often the file is looked at without an event.
  static constexpr std::chrono::milliseconds kPollInterval{2000};
  // Events come in bursts: the file is looked at once, this long after them.
  static constexpr std::chrono::milliseconds kSettleInterval{150};

  // The polls and the looks after events run on timers from timers.
  VaultFileWatcher(MainWindow& window, VaultDocument& document, TimerSource& timers);

  // Looks at the file now: merges a change, says when the file is gone.
  void CheckFile();
  // Merges what the file holds now into the vault, keeping the selection and saying what came in.
  // False when nothing was merged (the file is unchanged or gone, or could not be read: the status
  // bar says why).
  bool MergeChanges();
  // A check soon, after the events of the moment (a vault read, a burst of file events).
  void ScheduleCheck();

 private:
  void Arm();
  // Runs merge, keeping the selected category and entry where they still exist.
  std::optional<VaultMerge> MergeKeepingSelection(const std::function<std::optional<VaultMerge>()>& merge);
  // Offers each sync engine's copy of the vault not offered yet, while the window shows the vault.
  void OfferConflictCopies();
  void OfferConflictCopy(const QString& copyPath, const std::string& vaultName, FileCommands& files);

  MainWindow& window_;
  VaultDocument& document_;
  QFileSystemWatcher watcher_;
  std::unique_ptr<Timer> poll_;
  std::unique_ptr<Timer> settle_;
  bool reportedGone_ = false;
  bool offering_ = false;
  QSet<QString> offeredCopies_;  // this session's: merged, declined or unreadable
};

}  // namespace kelvane

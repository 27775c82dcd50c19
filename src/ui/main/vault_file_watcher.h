#pragma once
// VaultFileWatcher: notices when the open vault's file changes on disk (another machine's change
// brought by a sync engine, kelvane-cli) and brings that change into the document: quietly when
// nothing is unsaved, else merged with the unsaved changes, said in the status bar.
//
// It watches the file and its folder (QFileSystemWatcher, whose watch on the file ends when a save
// or a sync engine replaces it by a rename, so it is armed again on every check), and polls the
// file's state as well for file systems that send no events. Our own saves change nothing: the
// document knows the version it wrote. While a modal window is open (an entry dialog, a question)
// the check waits until it closes.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace kelvane {

class MainWindow;
class VaultDocument;

class VaultFileWatcher final : public QObject {
  Q_OBJECT

 public:
  // How often the file is looked at without an event.
  static constexpr int kPollMilliseconds = 2000;

  VaultFileWatcher(MainWindow& window, VaultDocument& document);

  // Looks at the file now: merges a change, says when the file is gone.
  void CheckFile();
  // Merges what the file holds now into the vault, keeping the selection and saying what came in.
  // False when nothing was merged (the file is unchanged or gone, or could not be read: the status
  // bar says why).
  bool MergeChanges();

 private:
  void Arm();
  void ScheduleCheck();

  MainWindow& window_;
  VaultDocument& document_;
  QFileSystemWatcher watcher_;
  QTimer poll_;
  QTimer settle_;          // events come in bursts: one check after them
  bool reportedGone_ = false;
};

}  // namespace kelvane

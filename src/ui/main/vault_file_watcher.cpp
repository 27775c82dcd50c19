#include "ui/main/vault_file_watcher.h"

#include <QApplication>
#include <QFileInfo>

#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/vault_document.h"
#include "storage/vault_file.h"
#include "ui/main/main_window.h"

namespace kelvane {

namespace {

constexpr int kSettleMilliseconds = 150;

}  // namespace

VaultFileWatcher::VaultFileWatcher(MainWindow& window, VaultDocument& document)
    : QObject(&window), window_(window), document_(document) {
  setObjectName(QStringLiteral("VaultFileWatcher"));
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &VaultFileWatcher::CheckFile);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &VaultFileWatcher::ScheduleCheck);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &VaultFileWatcher::ScheduleCheck);
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &VaultFileWatcher::CheckFile);
  poll_.start();
  Arm();
}

void VaultFileWatcher::ScheduleCheck() { settle_.start(); }

void VaultFileWatcher::Arm() {
  QStringList wanted;
  if (document_.Base()) {
    const QString file = QString::fromStdString(ResolveLinks(document_.FileName()));
    wanted << QFileInfo(file).absolutePath();
    if (QFileInfo::exists(file)) wanted << QFileInfo(file).absoluteFilePath();
  }
  QStringList watched = watcher_.files() + watcher_.directories();
  for (const QString& path : watched) {
    if (!wanted.contains(path)) watcher_.removePath(path);
  }
  for (const QString& path : wanted) {
    if (!watched.contains(path)) watcher_.addPath(path);
  }
}

void VaultFileWatcher::CheckFile() {
  Arm();
  if (!document_.Base()) return;
  // An open dialog or question is not disturbed: the next poll looks again.
  if (QApplication::activeModalWidget()) return;
  const std::string fileName = document_.FileName();
  if (!FileExists(ResolveLinks(fileName))) {
    if (!reportedGone_) {
      window_.SetStatusText("\"" + ExtractFileName(fileName) + "\" is gone from disk; Save writes it again");
      reportedGone_ = true;
    }
    return;
  }
  reportedGone_ = false;
  if (document_.FileChangedOnDisk()) MergeChanges();
}

bool VaultFileWatcher::MergeChanges() {
  const std::string fileName = document_.FileName();
  // The selected category and entry stay selected where they still exist.
  const std::optional<int> category = window_.SelectedNodeData();
  ClientDataSet* entries = window_.EntryTable();
  const Bookmark entry = entries && entries->Active() ? entries->GetBookmark() : Bookmark{};
  std::optional<VaultMerge> merge;
  try {
    merge = document_.MergeFileChanges();
  } catch (const std::exception& failure) {
    window_.SetStatusText("Cannot take the changes of \"" + ExtractFileName(fileName) + "\" from disk: " +
                          failure.what());
    return false;
  }
  if (!merge) return false;
  window_.RebuildCategoryTree();
  if (category) {
    for (int index = 0, n = window_.CategoryNodeCount(); index < n; ++index) {
      if (window_.CategoryNodeData(index) == *category) {
        window_.SelectCategoryNode(index);
        break;
      }
    }
  }
  if (entries && entries->Active() && !entry.IsEmpty() && entries->BookmarkValid(entry)) entries->GotoBookmark(entry);
  const bool modified = document_.IsModified();
  window_.SetSaveEnabled(modified);
  std::string text = (modified ? "Merged changes from disk: " : "Reloaded from disk: ") + DescribeCounts(merge->Counts());
  if (merge->password == PasswordOutcome::TheirsTaken) text += "; the newer master password of the file applies";
  window_.SetStatusText(text);
  return true;
}

}  // namespace kelvane

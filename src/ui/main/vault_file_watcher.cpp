/*
 * Keeps the open vault in step with its file and offers to merge conflict copies found beside it.
 * File system notifications start a short one-shot timer and a repeating timer polls as well; both
 * end in CheckFile, which renews the watches, merges a changed file and then looks for copies.
 * Changes of the vault's own file are merged without asking and told in the status line, while a
 * conflict copy is merged only after a Yes. Both merges run through MergeKeepingSelection, so that
 * the user's place in the window survives the rebuilt tree.
 */
#include "ui/main/vault_file_watcher.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "storage/conflict_copies.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "storage/vault_document_merge.h"
#include "storage/vault_file.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"

namespace kelvane {

namespace {

// "; 1 conflict: ..." or "; 2 conflicts: ...; ...", nothing without conflicts; ours and theirs
// say where each version is. In the vault's encoding, as the names are.
std::string ConflictsSaid(const VaultMerge& merge, std::string_view ours, std::string_view theirs) {
  // Takes the merge's conflicts as a list once, so that the count and the descriptions agree.
  const std::vector<MergeConflict> conflicts = merge.Conflicts();
  if (conflicts.empty()) return {};
  std::string text = "; " + std::to_string(conflicts.size()) + (conflicts.size() == 1 ? " conflict: " : " conflicts: ");
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    text += (i ? "; " : "") + DescribeConflict(conflicts[i], ours, theirs);
  }
  return text;
}

constexpr const char* kInTheVault = "in the vault";
constexpr const char* kInTheCopy = "in the copy";

}  // namespace

// The watcher is a child of the window and keeps references to it and to the document. The poll
// finds changes for which no notification arrives.
VaultFileWatcher::VaultFileWatcher(MainWindow& window, VaultDocument& document, TimerSource& timers)
    : QObject(&window),
      window_(window),
      document_(document),
      poll_(timers.MakeTimer(TimerSource::Repeat::Every, [this] { CheckFile(); })),
      settle_(timers.MakeTimer(TimerSource::Repeat::Once, [this] { CheckFile(); })) {
  setObjectName(QStringLiteral("VaultFileWatcher"));
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &VaultFileWatcher::ScheduleCheck);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &VaultFileWatcher::ScheduleCheck);
  poll_->Start(kPollInterval);
  Arm();
  // The vault read before the window was made gets its look at once.
  ScheduleCheck();
}

// Puts the check off by kSettleInterval instead of reading the file from within the notification,
// when its writer may still be busy.
void VaultFileWatcher::ScheduleCheck() { settle_->Start(kSettleInterval); }

// Brings the watched paths in line with the document's current file: stale ones are removed,
// missing ones added, the rest left untouched. Without a base, wanted stays empty and all watches
// go.
void VaultFileWatcher::Arm() {
  QStringList wanted;
  if (document_.HasBase()) {
    const QString file = QString::fromStdString(ResolveLinks(document_.FileName()));
    // The folder is watched besides the file because QFileSystemWatcher drops a file that is
    // deleted or renamed. When a program saves by replacing the file, the folder still reports it,
    // and the next Arm adds the new file again.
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
  // Done before the early returns, so that the watches follow the document even when nothing is
  // checked.
  Arm();
  if (!document_.HasBase()) return;
  // An open dialog or question is not disturbed: the next poll looks again.
  if (QApplication::activeModalWidget()) return;
  const std::string fileName = document_.FileName();
  if (!FileExists(ResolveLinks(fileName))) {
    // Told once for each disappearance: without the flag every poll would overwrite the status
    // line. The flag is reset as soon as the file is seen again.
    if (!reportedGone_) {
      window_.SetStatusText("\"" + ExtractFileName(fileName) + "\" is gone from disk; Save writes it again");
      reportedGone_ = true;
    }
    return;
  }
  reportedGone_ = false;
  // The file's own changes come first, so that a copy is compared with the vault as it stands
  // after them.
  if (document_.FileChangedOnDisk()) MergeChanges();
  OfferConflictCopies();
}

// Runs merge and, if it yields a result, rebuilds the category tree and goes back to the category
// and entry that were current. An empty result leaves the window as it was; an exception from
// merge passes to the caller before anything is rebuilt.
std::optional<VaultMerge> VaultFileWatcher::MergeKeepingSelection(
    const std::function<std::optional<VaultMerge>()>& merge) {
  const std::optional<int> category = window_.SelectedNodeData();
  ClientDataSet* entries = window_.EntryTable();
  const Bookmark entry = entries && entries->Active() ? entries->GetBookmark() : Bookmark{};
  std::optional<VaultMerge> merged = merge();
  if (!merged) return merged;
  window_.RebuildCategoryTree();
  if (category) {
    // The category is looked up by its data, since its index may differ in the rebuilt tree. If it
    // is gone, no node is selected here.
    for (int index = 0, n = window_.CategoryNodeCount(); index < n; ++index) {
      if (window_.CategoryNodeData(index) == *category) {
        window_.SelectCategoryNode(index);
        break;
      }
    }
  }
  // The merge may have removed the entry, so the bookmark is checked before it is used.
  if (entries && entries->Active() && !entry.IsEmpty() && entries->BookmarkValid(entry)) entries->GotoBookmark(entry);
  window_.SetSaveEnabled(document_.IsModified());
  return merged;
}

// Returns true when a merge took place. A failure goes to the status line rather than a message
// box, since this runs from a timer and not from a user's command.
bool VaultFileWatcher::MergeChanges() {
  const std::string fileName = document_.FileName();
  std::optional<VaultMerge> merge;
  try {
    merge = MergeKeepingSelection([this] { return document_.MergeFileChanges(); });
  } catch (const std::exception& failure) {
    window_.SetStatusText("Cannot take the changes of \"" + ExtractFileName(fileName) + "\" from disk: " +
                          failure.what());
    return false;
  }
  if (!merge) return false;
  // An unmodified vault after the merge holds nothing that still needs saving, so the text speaks
  // of a reload; otherwise changes from here remain to be saved.
  std::string text =
      (document_.IsModified() ? "Merged changes from disk: " : "Reloaded from disk: ") + DescribeCounts(merge->Counts()) +
      ConflictsSaid(*merge, "here", "on disk");
  switch (merge->password) {
    case PasswordOutcome::Same: break;
    case PasswordOutcome::TheirsChanged:
    case PasswordOutcome::OnlyTheirs: text += "; the file's new master password applies"; break;
    case PasswordOutcome::TheirsHasNone:
      text += "; the file has no master password: the vault keeps its own";
      break;
    case PasswordOutcome::Undecided:
      text += "; the file has another master password: the vault keeps its own";
      break;
  }
  window_.SetStatusText(text);
  return true;
}

void VaultFileWatcher::OfferConflictCopies() {
  // The offer saves through the window's file commands; while the window is hidden (the vault is
  // in the tray, perhaps locked) the offer waits until it shows again.
  auto* files = window_.findChild<FileCommands*>();
  // A question asked below can run its own event loop, in which a timer may call CheckFile again;
  // offering_ keeps a second pass over the folder from starting inside the first.
  if (offering_ || !files || !window_.isVisible()) return;
  offering_ = true;
  // Clears offering_ on every way out, exceptions included; left set, it would stop all later
  // offers.
  const struct Done {
    bool& offering;
    ~Done() { offering = false; }
  } done{offering_};
  const QFileInfo vault(QString::fromStdString(ResolveLinks(document_.FileName())));
  const QDir folder = vault.absoluteDir();
  for (const QString& name : folder.entryList({QStringLiteral("*.kvl")}, QDir::Files | QDir::Hidden, QDir::Name)) {
    const QString path = folder.filePath(name);
    const std::optional<std::string> original = SyncEngineCopyOriginal(path.toStdString());
    // Skips files that are no sync copies, copies of some other vault in the same folder, and
    // copies already offered. The original's path is compared with the vault's link-resolved path.
    if (!original || QString::fromStdString(*original) != vault.absoluteFilePath() || offeredCopies_.contains(path)) {
      continue;
    }
    // An answer before may have hidden the window or replaced the vault.
    if (!window_.isVisible() || !document_.HasBase()) break;
    // Recorded before the question, so a copy that is declined or cannot be read is not offered
    // again at the next poll, as long as this watcher lives.
    offeredCopies_.insert(path);
    OfferConflictCopy(path, vault.absoluteFilePath().toStdString(), *files);
  }
}

// Works in two stages: the copy is read into a document of its own and a plan supplies the counts
// and conflicts for the question; after a Yes, the actual merge, the save and the renaming of the
// copy follow in that order.
void VaultFileWatcher::OfferConflictCopy(const QString& copyPath, const std::string& vaultName, FileCommands& files) {
  const std::string copyName = copyPath.toStdString();
  const QString copyShown = QFileInfo(copyPath).fileName();
  VaultDocument copy;
  VaultMerge plan;
  try {
    document_.ReadOtherVersion(copyName, copy);
    // The null argument stands for the missing common base; the merge below passes the same, so it
    // follows the rules the plan was made with.
    plan = PlanMergeIntoVault(document_, copy, nullptr);
  } catch (const EPasswordCancelled&) {
    return;  // the question for its master password was declined: so is the copy
  } catch (const EFileNotFound&) {
    return;  // taken away since the folder was looked at: nothing to merge
  } catch (const std::exception& failure) {
    Prompts().Message(&window_, ApplicationTitle(),
                      QStringLiteral("Cannot merge the conflict copy \"%1\": %2\n\nIt stays as it is.")
                          .arg(QDir::toNativeSeparators(copyPath), QString::fromUtf8(failure.what())),
                      MsgIcon::Error, MsgButtons::OK);
    return;
  }

  // Without a common base the merge is the union of both versions: nothing either holds is lost.
  QString question =
      QStringLiteral("\"%1\" is another version of \"%2\", left by a sync program that could not reconcile the "
                     "two.\n\nMerged into the vault, it gives: %3. The vault is then saved, and the copy is kept "
                     "as \"%4-merged-<date>\".")
          .arg(copyShown, QFileInfo(QString::fromStdString(vaultName)).fileName(),
               QString::fromStdString(DescribeCounts(plan.Counts())),
               QString::fromStdString(ExtractFileName(BackupName(vaultName))));
  if (const std::vector<MergeConflict> conflicts = plan.Conflicts(); !conflicts.empty()) {
    question += QStringLiteral("\n\nConflicts, and what the merge keeps:");
    for (const MergeConflict& conflict : conflicts) {
      question += QStringLiteral("\n- ") +
                  QString::fromStdString(std::string(DescribeConflict(conflict, kInTheVault, kInTheCopy)));
    }
  }
  // Without a base only a missing password tells: one side's password is never dropped.
  switch (plan.password) {
    case PasswordOutcome::Same:
    case PasswordOutcome::TheirsChanged: break;
    case PasswordOutcome::OnlyTheirs:
      question += QStringLiteral("\n\nThe vault has no master password; it takes the copy's.");
      break;
    case PasswordOutcome::TheirsHasNone:
      question += QStringLiteral("\n\nThe copy has no master password; the vault keeps its own.");
      break;
    case PasswordOutcome::Undecided:
      question += QStringLiteral("\n\nThe copy has another master password; you choose which the vault keeps.");
      break;
  }
  question += QStringLiteral("\n\nMerge it now?");
  if (Prompts().Message(&window_, QStringLiteral("Conflict Copy"), question, MsgIcon::Question, MsgButtons::YesNo) !=
      MsgResult::Yes) {
    return;
  }
  // Stays at KeepOurs unless the passwords differ with no way to rank them and the user answers No
  // below.
  UndecidedPassword undecided = UndecidedPassword::KeepOurs;
  if (plan.password == PasswordOutcome::Undecided) {
    const MsgResult keep = Prompts().Message(
        &window_, QStringLiteral("Conflict Copy"),
        QStringLiteral("\"%1\" and the vault have different master passwords, and nothing tells which is the newer."
                       "\n\nKeep the vault's master password?\n\nYes keeps it. No gives the vault the copy's master "
                       "password, the one typed to open the copy. Cancel merges nothing.")
            .arg(copyShown),
        MsgIcon::Question, MsgButtons::YesNoCancel);
    // Leaves before MergeIntoVault is called, so the vault is still unchanged.
    if (keep == MsgResult::Cancel) return;
    if (keep == MsgResult::No) undecided = UndecidedPassword::TakeTheirs;
  }

  try {
    // The lambda wraps its result in an optional to fit MergeKeepingSelection and never returns an
    // empty one, which is why merge is used below without a check.
    const std::optional<VaultMerge> merge = MergeKeepingSelection(
        [&] { return std::optional(MergeIntoVault(document_, copy, nullptr, undecided)); });
    // Not saved (or the file reloaded instead), the copy stays where it is.
    const FileCommands::SaveOutcome saved = files.SaveToOwnFile();
    // MergeKeepingSelection set the Save state before the file was written, so it is set again
    // from the outcome of the save.
    window_.SetSaveEnabled(document_.IsModified());
    if (saved != FileCommands::SaveOutcome::Saved) return;
    // Comes after the save on purpose: until the vault is on disk, the copy may be the only file
    // that holds its entries.
    const std::string aside = SetMergedCopyAside(copyName, vaultName);
    QString password;
    // The merged password is compared with the copy's to word the message: a vault that had none
    // and took the copy's reports that the copy's applies, one that kept its own says so, and
    // equal passwords add nothing.
    if (merge->password != PasswordOutcome::Same) {
      password = merge->masterPassword == copy.MasterPassword() ? QStringLiteral("; the copy's master password applies")
                                                                 : QStringLiteral("; the vault keeps its master password");
    }
    // One arg call fills all five places at once, so a "%2" inside a file name is not taken for a
    // place to fill.
    window_.statusLine->showMessage(
        QStringLiteral("Merged \"%1\": %2%3%4; the copy is now \"%5\"")
            .arg(copyShown, QString::fromStdString(DescribeCounts(merge->Counts())),
                 QString::fromStdString(std::string(ConflictsSaid(*merge, kInTheVault, kInTheCopy))),
                 password, QString::fromStdString(ExtractFileName(aside))));
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }
}

}  // namespace kelvane

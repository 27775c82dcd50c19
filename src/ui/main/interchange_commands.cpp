#include "ui/main/interchange_commands.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

#include "interchange/import_formats.h"
#include "interchange/vault_export.h"
#include "interchange/vault_import.h"
#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "storage/safe_file.h"
#include "storage/secure_memory.h"
#include "storage/vault_document.h"
#include "ui/main/command_prompts.h"
#include "ui/main/hint.h"
#include "ui/main/main_window.h"

namespace kelvane {

namespace {

using interchange::ImportFormat;

struct FileType {
  const char* filter;
  ImportFormat format;
};
constexpr FileType kImportTypes[] = {
    {"KeePass 2 XML (*.xml)", ImportFormat::KeePassXml},
    {"KeePassXC CSV (*.csv)", ImportFormat::KeePassXcCsv},
    {"Bitwarden JSON (*.json)", ImportFormat::BitwardenJson},
    {"Chromium passwords CSV (*.csv)", ImportFormat::ChromiumCsv},
    {"Firefox passwords CSV (*.csv)", ImportFormat::FirefoxCsv},
};
constexpr const char* kKeePassXmlFilter = "KeePass 2 XML (*.xml)";
constexpr const char* kKeePassXcCsvFilter = "KeePassXC CSV (*.csv)";

QString FilterList(const QStringList& filters) { return filters.join(QStringLiteral(";;")); }

// The whole file; it holds every secret of the other program in clear, so it is wiped after use.
std::string ReadWholeFile(const QString& fileName) {
  std::ifstream in(fileName.toStdString(), std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + fileName.toStdString() + "\".");
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + fileName.toStdString() + "\".");
  return text;
}

// The report: the counts, then every entry skipped or changed with why.
void ShowReport(MainWindow& window, const interchange::ImportReport& report) {
  QDialog dialog(&window);
  dialog.setObjectName(QStringLiteral("ImportReport"));
  dialog.setWindowTitle(QStringLiteral("Import"));
  auto* layout = new QVBoxLayout(&dialog);
  QString summary = report.imported == 1 ? QStringLiteral("Imported 1 entry.")
                                         : QStringLiteral("Imported %1 entries.").arg(report.imported);
  if (!report.skipped.empty()) summary += QStringLiteral(" Skipped %1.").arg(report.skipped.size());
  if (!report.changed.empty()) summary += QStringLiteral(" Changed %1.").arg(report.changed.size());
  auto* label = new QLabel(summary, &dialog);
  label->setObjectName(QStringLiteral("lblImportSummary"));
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("lstImportReport"));
  for (const interchange::ReportLine& line : report.skipped) {
    list->addItem(QStringLiteral("Skipped: %1: %2").arg(QString::fromStdString(line.entry), QString::fromStdString(line.why)));
  }
  for (const interchange::ReportLine& line : report.changed) {
    list->addItem(QStringLiteral("Changed: %1: %2").arg(QString::fromStdString(line.entry), QString::fromStdString(line.why)));
  }
  for (const interchange::ReportLine& line : report.remarks) {
    list->addItem(QStringLiteral("Also: %1: %2").arg(QString::fromStdString(line.entry), QString::fromStdString(line.why)));
  }
  list->setVisible(list->count() > 0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.resize(560, list->count() ? 320 : 100);
  Prompts().Exec(dialog);
}

void Import(MainWindow& window, VaultDocument& document) {
  QStringList filters;
  for (const FileType& type : kImportTypes) filters << QString::fromLatin1(type.filter);
  QString chosenFilter = filters.front();
  const QString fileName =
      Prompts().OpenFileName(&window, QStringLiteral("Import"), QString(), FilterList(filters), &chosenFilter);
  if (fileName.isEmpty()) return;
  ImportFormat format = ImportFormat::KeePassXml;
  for (const FileType& type : kImportTypes) {
    if (chosenFilter == QLatin1String(type.filter)) format = type.format;
  }
  interchange::ImportedEntries entries;
  {
    std::string text = ReadWholeFile(fileName);
    struct WipeOnExit {
      std::string& text;
      ~WipeOnExit() { WipeText(text); }
    } wipe{text};  // the file holds every secret in clear, whatever ends the reading
    try {
      entries = interchange::ReadImport(format, text);
    } catch (const interchange::FormatError& e) {
      throw std::runtime_error(fileName.toStdString() + ": " + e.what());
    }
  }
  document.PostPending();
  interchange::ImportReport report;
  try {
    document.PostAsOneChange([&] { report = interchange::ImportEntries(entries, document, {}); });
  } catch (const interchange::FormatError& e) {
    throw std::runtime_error(fileName.toStdString() + ": " + e.what());
  }
  window.RebuildCategoryTree();
  ShowReport(window, report);
}

void Export(MainWindow& window, VaultDocument& document) {
  const QStringList filters = {QString::fromLatin1(kKeePassXmlFilter), QString::fromLatin1(kKeePassXcCsvFilter)};
  QString chosenFilter = filters.front();
  const QString fileName = Prompts().SaveFileName(&window, QStringLiteral("Export"), QString(), FilterList(filters),
                                                  QStringLiteral("xml"), &chosenFilter);
  if (fileName.isEmpty()) return;
  const QString warning =
      QStringLiteral("The exported file holds every password and card number in clear text: anyone who can read "
                     "the file can read them all. Keep it private and delete it once it has been imported.\n\n"
                     "Export to %1?")
          .arg(fileName);
  if (Prompts().Message(&window, ApplicationTitle(), warning, MsgIcon::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
    return;
  }
  document.PostPending();
  std::string content = chosenFilter == QLatin1String(kKeePassXcCsvFilter) ? interchange::ExportKeePassXcCsv(document)
                                                                           : interchange::ExportKeePassXml(document);
  WriteFileAtomically(ResolveLinks(fileName.toStdString()), content);  // owner-only
  WipeMemory(content.data(), content.size());
}

QAction* AddFileItem(MainWindow& window, QAction* before, const char* name, const QString& caption, const QString& hint) {
  auto* action = new QAction(caption, &window);
  action->setObjectName(QString::fromLatin1(name));
  SetHint(action, hint);
  window.fileMenu->insertAction(before, action);
  return action;
}

}  // namespace

void BindInterchangeCommands(MainWindow& window, VaultDocument& document) {
  // After Save As: the items that write or read whole files stay together.
  QAction* before = nullptr;
  const QList<QAction*> items = window.fileMenu->actions();
  const qsizetype saveAs = items.indexOf(window.saveAsAction);
  if (saveAs >= 0 && saveAs + 1 < items.size()) before = items[saveAs + 1];
  QAction* importAction = AddFileItem(window, before, "mnmntmImport", QStringLiteral("&Import..."),
                                      QStringLiteral("Import|Add the entries of another password manager's export"));
  QAction* exportAction = AddFileItem(window, before, "mnmntmExport", QStringLiteral("&Export..."),
                                      QStringLiteral("Export|Write every entry to a file another password manager imports"));
  QObject::connect(importAction, &QAction::triggered, &window, [&window, &document] {
    RunCommand(&window, [&] { Import(window, document); });
  });
  QObject::connect(exportAction, &QAction::triggered, &window, [&window, &document] {
    RunCommand(&window, [&] { Export(window, document); });
  });
}

}  // namespace kelvane

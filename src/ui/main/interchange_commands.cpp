#include "ui/main/interchange_commands.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

#include "interchange/import_formats.h"
#include "interchange/vault_export.h"
#include "interchange/vault_import.h"
#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "shell/settings.h"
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
// First in the file dialog: every export the formats above read; the format is told by the content.
constexpr const char* kAnyExportFilter = "Password manager exports (*.xml *.csv *.json)";
constexpr const char* kAllFilesFilter = "All files (*)";

// The name of a format as the file dialog and the import question show it.
QString FormatCaption(ImportFormat format) {
  for (const FileType& type : kImportTypes) {
    if (type.format == format) return QString::fromLatin1(type.filter).section(QStringLiteral(" ("), 0, 0);
  }
  return {};
}

// What the user confirmed before the import: the format and the rule for secrets that do not fit.
struct ImportChoice {
  ImportFormat format;
  bool keepSecretsInNotes;
};

// Asks which format the file is in, the one told by its content preselected (or the file dialog's
// type where the content tells none), and whether a secret that does not fit its field is kept in
// Notes. Nothing when cancelled.
std::optional<ImportChoice> ConfirmImport(MainWindow& window, const QString& fileName,
                                          std::optional<ImportFormat> detected, ImportFormat fallback) {
  QDialog dialog(&window);
  dialog.setObjectName(QStringLiteral("ImportOptions"));
  dialog.setWindowTitle(QStringLiteral("Import"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(detected ? QStringLiteral("\"%1\" is a %2 file.").arg(QFileInfo(fileName).fileName(), FormatCaption(*detected))
                                    : QStringLiteral("The format of \"%1\" could not be told from its content. "
                                                     "Choose the program that made it.")
                                          .arg(QFileInfo(fileName).fileName()),
                           &dialog);
  label->setObjectName(QStringLiteral("lblImportFormat"));
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* form = new QFormLayout;
  auto* formats = new QComboBox(&dialog);
  formats->setObjectName(QStringLiteral("cmbImportFormat"));
  for (const FileType& type : kImportTypes) formats->addItem(FormatCaption(type.format), static_cast<int>(type.format));
  formats->setCurrentIndex(formats->findData(static_cast<int>(detected.value_or(fallback))));
  form->addRow(QStringLiteral("&Format:"), formats);
  layout->addLayout(form);
  auto* keep = new QCheckBox(QStringLiteral("&Keep a password or card number that does not fit its field in Notes"), &dialog);
  keep->setObjectName(QStringLiteral("chkKeepInNotes"));
  keep->setToolTip(QStringLiteral("Without it, such an entry is not imported and the report says why"));
  layout->addWidget(keep);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Import"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (Prompts().Exec(dialog) != QDialog::Accepted) return std::nullopt;
  return ImportChoice{static_cast<ImportFormat>(formats->currentData().toInt()), keep->isChecked()};
}
constexpr const char* kKeePassXmlFilter = "KeePass 2 XML (*.xml)";
constexpr const char* kKeePassXcCsvFilter = "KeePassXC CSV (*.csv)";

// Two semicolons are Qt's separator between the filters of a file dialog.
QString FilterList(const QStringList& filters) { return filters.join(QStringLiteral(";;")); }

// The whole file; it holds every secret of the other program in clear, so it is wiped after use.
std::string ReadWholeFile(const QString& fileName) {
  std::ifstream in(fileName.toStdString(), std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + fileName.toStdString() + "\".");
  // Stream buffer iterators copy the bytes as they are; the formatted iterators would skip white
  // space.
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

// Where the import's file dialog opens: the folder of the last import, else the vault's.
QString ImportFolder(const MainWindow& window, const VaultDocument& document) {
  QString last = window.ProgramSettings().ImportFolder;
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  if (document.FileName() != kUntitled) return QFileInfo(QString::fromStdString(document.FileName())).absolutePath();
  return {};
}

void Import(MainWindow& window, VaultDocument& document) {
  QStringList filters{QString::fromLatin1(kAnyExportFilter)};
  for (const FileType& type : kImportTypes) filters << QString::fromLatin1(type.filter);
  filters << QString::fromLatin1(kAllFilesFilter);
  QString chosenFilter = filters.front();
  const QString fileName = Prompts().OpenFileName(&window, QStringLiteral("Import"), ImportFolder(window, document),
                                                  FilterList(filters), &chosenFilter);
  if (fileName.isEmpty()) return;
  window.ProgramSettings().ImportFolder = QFileInfo(fileName).absolutePath();
  ImportFormat typeChosen = ImportFormat::KeePassXml;
  for (const FileType& type : kImportTypes) {
    if (chosenFilter == QLatin1String(type.filter)) typeChosen = type.format;
  }
  interchange::ImportedEntries entries;
  std::optional<ImportChoice> choice;
  {
    std::string text = ReadWholeFile(fileName);
    struct WipeOnExit {
      std::string& text;
      ~WipeOnExit() { WipeText(text); }
    } wipe{text};  // the file holds every secret in clear, whatever ends the reading
    choice = ConfirmImport(window, fileName, interchange::DetectImportFormat(fileName.toStdString(), text), typeChosen);
    if (!choice) return;
    try {
      entries = interchange::ReadImport(choice->format, text);
    } catch (const interchange::FormatError& e) {
      throw std::runtime_error(fileName.toStdString() + " (" + FormatCaption(choice->format).toStdString() +
                               "): " + e.what());
    }
  }
  document.PostPending();
  interchange::ImportReport report;
  interchange::ImportOptions options;
  options.keepSecretsInNotes = choice->keepSecretsInNotes;
  try {
    document.PostAsOneChange([&] { report = interchange::ImportEntries(entries, document, options); });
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

// Makes a menu action owned by the window and puts it in front of before; with a null before,
// insertAction appends it to the end of the menu. The name becomes the object name, by which the
// action can be found.
QAction* AddFileItem(MainWindow& window, QAction* before, const char* name, const QString& caption, const QString& hint) {
  auto* action = new QAction(caption, &window);
  action->setObjectName(QString::fromLatin1(name));
  SetHint(action, hint);
  window.fileMenu->insertAction(before, action);
  return action;
}

}  // namespace

// The handlers keep references to window and document. The window is the connections' context, so
// they end with it; the document must stay alive for as long as the actions can be triggered.
void BindInterchangeCommands(MainWindow& window, VaultDocument& document) {
  // After Save As: the items that write or read whole files stay together.
  QAction* before = nullptr;
  // The list is taken before either item goes in. With Save As at index 3, before is the old item
  // 4; both new items are inserted in front of it, so Import comes first and Export second. If
  // Save As is missing or last, before stays null and both go to the end.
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

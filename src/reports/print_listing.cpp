/*
 * Takes a listing from the command to the printer: it makes the report for the listing's kind,
 * sets up the paper, asks the print dialog and then the clear-text warning, and after a Yes feeds
 * the report from the vault's matching tables and prints it. The two window commands make the
 * printer and leave the rest to PrintListing. RenderListing skips the questions and the set-up and
 * goes straight to feeding and printing. The caller's printing flag keeps a second command from
 * starting while the dialogs of the first are open.
 */
#include "reports/print_listing.h"

#include <memory>

#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QString>
#include <QPrinterInfo>

#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "reports/listing_report.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

std::unique_ptr<ListingReport> CreateReport(ListingKind kind) {
  if (kind == ListingKind::Passwords) return std::make_unique<PasswordListing>();
  return std::make_unique<CardListing>();
}

// kind must be the one the report was created for, since the entry block prints the fields of that
// kind's table. The feed has to be open before Print, which reads its rows.
void PrintReport(ListingReport& report, ListingKind kind, QPrinter& printer, VaultDocument& vault) {
  if (kind == ListingKind::Passwords) {
    report.OpenFeed(vault.passwordCategories, vault.passwordEntries);
  } else {
    report.OpenFeed(vault.cardCategories, vault.cardEntries);
  }
  report.Print(printer);
}

// Holds the caller's flag up for one scope, so early returns and exceptions clear it too. It ends
// at false instead of the earlier value, so test the flag before making one. A copy would clear
// the flag when the first of the two is destroyed, hence no copying.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

QString ListingWarning(ListingKind kind, const QPrinter& printer) {
  const QString secrets = kind == ListingKind::Passwords ? QStringLiteral("every password")
                                                         : QStringLiteral("every card number and PIN");
  const QString file = printer.outputFileName();
  if (!file.isEmpty())
    return QStringLiteral("The listing holds %1 in clear text: anyone who can read the file can read them all. "
                          "Keep it private and delete it once it is no longer needed.\n\nSave the listing to %2?")
        .arg(secrets, file);
  return QStringLiteral("The listing holds %1 in clear text: anyone who sees the pages can read them all. "
                        "Keep them private and destroy them once they are no longer needed.\n\nPrint the listing?")
      .arg(secrets);
}

QPageSize LocalePaperSize(const QLocale& locale) {
  // Where Letter is the custom (as glibc's LC_PAPER has it); A4 everywhere else.
  static const QLocale::Territory kLetterTerritories[] = {
      QLocale::UnitedStates, QLocale::Canada,     QLocale::Mexico,     QLocale::Philippines,
      QLocale::Chile,        QLocale::Colombia,   QLocale::Venezuela,  QLocale::Guatemala,
      QLocale::CostaRica,    QLocale::Panama,     QLocale::ElSalvador, QLocale::Nicaragua,
      QLocale::DominicanRepublic, QLocale::PuertoRico,
  };
  // The territory alone decides, not the language: Spanish in the United States gives Letter,
  // Spanish in Spain A4.
  const QLocale::Territory territory = locale.territory();
  for (const QLocale::Territory letter : kLetterTerritories) {
    if (territory == letter) return QPageSize(QPageSize::Letter);
  }
  return QPageSize(QPageSize::A4);
}

QPageSize ListingPaperSize(const QPrinter& printer) {
  // Only a named printer in native format can be asked for its paper; PDF output, or a printer
  // reporting no valid size, falls through to the locale's paper.
  if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
    const QPageSize loaded = QPrinterInfo::printerInfo(printer.printerName()).defaultPageSize();
    if (loaded.isValid()) return loaded;
  }
  return LocalePaperSize(QLocale());
}

void SetUpListingPrinter(QPrinter& printer) {
  // On landscape Letter, 11 by 8.5 inches, these margins leave 10 by 7.5 to print on.
  printer.setPageLayout(QPageLayout(ListingPaperSize(printer), QPageLayout::Landscape,
                                    QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch));
  printer.setFullPage(false);
  printer.setCopyCount(1);
}

void PrintListing(ListingKind kind, QWidget* parent, bool& printing, QPrinter& printer, VaultDocument& vault) {
  if (printing) return;
  const FlagScope running(printing);
  const std::unique_ptr<ListingReport> report = CreateReport(kind);
  // Done before the dialog, so the dialog opens with this set-up and what the user changes there
  // is kept.
  SetUpListingPrinter(printer);
  if (!Prompts().PrintDialog(parent, printer)) return;
  // The secrets print in clear: asked as Export asks, once the printer or file is chosen.
  if (Prompts().Message(parent, ApplicationTitle(), ListingWarning(kind, printer), MsgIcon::Warning,
                        MsgButtons::YesNo) != MsgResult::Yes)
    return;
  PrintReport(*report, kind, printer, vault);
}

void PrintPasswordListing(QWidget* parent, bool& printing, VaultDocument& vault) {
  // Tested before the QPrinter is made, so an ignored command does not set one up. PrintListing
  // tests again and is the one that raises the flag.
  if (printing) return;
  QPrinter printer(QPrinter::HighResolution);
  PrintListing(ListingKind::Passwords, parent, printing, printer, vault);
}

void PrintCardListing(QWidget* parent, bool& printing, VaultDocument& vault) {
  if (printing) return;
  QPrinter printer(QPrinter::HighResolution);
  PrintListing(ListingKind::CreditCards, parent, printing, printer, vault);
}

void RenderListing(ListingKind kind, QPrinter& printer, VaultDocument& vault) {
  const std::unique_ptr<ListingReport> report = CreateReport(kind);
  PrintReport(*report, kind, printer, vault);
}

}  // namespace kelvane

#pragma once
// The two listing commands of the main window, and printing a listing without the dialog.
#include <QPageSize>

class QLocale;
class QPrinter;
class QString;
class QWidget;

namespace kelvane {

class VaultDocument;
class ListingReport;

enum class ListingKind { Passwords, CreditCards };

// The paper of a locale: Letter where it is the custom (the United States, Canada, Mexico, ...), A4
// elsewhere.
QPageSize LocalePaperSize(const QLocale& locale);
// The paper a listing is printed on: the printer's own default paper, or (a PDF file, a printer
// that names none) the locale's.
QPageSize ListingPaperSize(const QPrinter& printer);
// ListingPaperSize, landscape, half-inch margins, one copy: the set-up both listings are laid out
// for (10 inches wide, as landscape Letter gives; wider paper leaves room at the right).
void SetUpListingPrinter(QPrinter& printer);

// The warning asked before a listing goes to printer: its secrets print in clear, on paper or into
// the file the printer writes.
QString ListingWarning(ListingKind kind, const QPrinter& printer);

// The print commands. printing is the flag the window keeps: while it is set, a command is
// ignored; it is set while the command runs and cleared on every path. The print dialog offers
// the system's default printer; on Cancel nothing is printed. Then a warning that the listing's
// secrets print in clear; any answer but Yes prints nothing. Failures (EPrintError, a damaged
// table) propagate to the caller's error report; the vault is never changed.
void PrintPasswordListing(QWidget* parent, bool& printing, VaultDocument& vault);
void PrintCardListing(QWidget* parent, bool& printing, VaultDocument& vault);
// The same command on a given printer and vault (tests preset the printer to write a PDF file).
void PrintListing(ListingKind kind, QWidget* parent, bool& printing, QPrinter& printer, VaultDocument& vault);

// Prints a listing of vault on printer as it is set up, without a dialog.
void RenderListing(ListingKind kind, QPrinter& printer, VaultDocument& vault);

}  // namespace kelvane

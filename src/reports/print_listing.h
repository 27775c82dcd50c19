#pragma once
// The two listing commands of the main window, and printing a listing without the dialog.
class QPrinter;
class QWidget;

namespace kelvane {

class TdtmdlMain;
class TListingReport;

enum class ListingKind { Passwords, CreditCards };

// Letter paper, landscape, half-inch margins, one copy: the set-up both listings are laid out for.
void SetUpListingPrinter(QPrinter& printer);

// The print commands. printing is the main window's FPrinting: while it is set, a command is
// ignored; it is set while the command runs and cleared on every path. The print dialog offers
// the system's default printer; on Cancel nothing is printed. Failures (EPrintError, a damaged
// table) propagate to the caller's error report; the vault is never changed.
void PrintPasswordListing(QWidget* parent, bool& printing);
void PrintCardListing(QWidget* parent, bool& printing);
// The same command on a given printer and vault (tests preset the printer to write a PDF file).
void PrintListing(ListingKind kind, QWidget* parent, bool& printing, QPrinter& printer, TdtmdlMain& vault);

// Prints a listing of vault on printer as it is set up, without a dialog.
void RenderListing(ListingKind kind, QPrinter& printer, TdtmdlMain& vault);
void RenderPasswordListing(QPrinter& printer);  // of dtmdlMain
void RenderCardListing(QPrinter& printer);      // of dtmdlMain

}  // namespace kelvane

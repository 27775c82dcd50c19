/*
 * Builds the vault the listing tests start from and prints it to PDF files in the fixture's
 * temporary folder. The constructor fills the category and entry tables, then folds those rows
 * into the stored state, so a test counts only its own edits as changes. Print sets a printer up
 * through PrintToPdf, renders the vault on it and returns the path, which the tests read back.
 */
#include "listing_fixture.h"

#include <QPrinter>

#include "storage/field.h"

namespace kelvane::test {

void PrintToPdf(QPrinter& printer, const QString& path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  // The format and file are set by now, so the set-up meets a printer that already writes PDF.
  SetUpListingPrinter(printer);
}

ListingTest::ListingTest() {
  vault.SetFileName(dir_.filePath("vault.kvl").toStdString());

  AddRow(vault.passwordCategories, {{"ID", "2"}, {"Description", "Banking"}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "3"}, {"Description", "email"}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "4"}, {"Description", ""}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "5"}, {"Description", "Shopping"}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "6"}, {"Description", "Work"}, {"Parent", "0"}});
  // Parent 6 puts Servers under Work, so its heading prints as "Work / Servers". Tests add
  // categories from ID 8 up; keep those numbers free here.
  AddRow(vault.passwordCategories, {{"ID", "7"}, {"Description", "Servers"}, {"Parent", "6"}});

  AddRow(vault.passwordEntries, {{"Description", "Savings Bank"},
                                 {"URL", "https://bank.example/login"},
                                 {"Account", "jsmith"},
                                 {"LastAccessed", "2024-03-14"},
                                 {"Password", "s3cr3t!Pa55"},
                                 {"User1", "PetRex"},
                                 {"User2", "Routing123"},
                                 {"CustomerID", "CUST-42"},
                                 {"Notes", "Branch on Main Street\r\nCard reader needed"},
                                 {"Category", "2"}});
  // Must stay after Savings Bank: a test expects the stored order within Banking, which sorting by
  // name would reverse.
  AddRow(
      vault.passwordEntries,
      {{"Description", "Credit Union"}, {"Account", "js1970"}, {"Password", "Un10n#pw"}, {"Category", "2"}});
  AddRow(vault.passwordEntries, {{"Description", "Webmail"},
                                 {"Account", "john@mail.example"},
                                 {"Password", "m@ilPass"},
                                 {"Category", "3"}});
  AddRow(vault.passwordEntries,
         {{"Description", "Old forum"}, {"Account", "jsforum"}, {"Password", "f0rum"}, {"Category", "4"}});
  AddRow(vault.passwordEntries,
         {{"Description", "Loose note"}, {"Account", "nobody"}, {"Password", "l00se"}, {"Category", "0"}});
  AddRow(vault.passwordEntries,
         {{"Description", "Orphan"}, {"Account", "lost"}, {"Password", "0rphan"}, {"Category", "99"}});
  AddRow(vault.passwordEntries,
         {{"Description", "Build server"}, {"Account", "ci"}, {"Password", "bu1ld"}, {"Category", "7"}});
  // The escapes are UTF-8 bytes: C3 A9 is é and E2 82 AC is €, giving "Café €uro". A hex escape
  // swallows any hex digits after it, so the next letter must not be a to f.
  AddRow(vault.passwordEntries, {{"Description", "Caf\xC3\xA9 \xE2\x82\xACuro"},
                                 {"Account", "cafe"},
                                 {"Password", "\xC3\xA9t\xC3\xA9 \xD0\x96\xCE\xA9 \xF0\x9F\x94\x91"},
                                 {"Category", "3"}});

  AddRow(vault.cardCategories, {{"ID", "2"}, {"Description", "Personal"}, {"Parent", "0"}});
  AddRow(vault.cardCategories, {{"ID", "3"}, {"Description", ""}, {"Parent", "0"}});
  AddRow(vault.cardCategories, {{"ID", "4"}, {"Description", "Business"}, {"Parent", "0"}});

  AddRow(vault.cardEntries, {{"Description", "Visa Gold"},
                             {"Number", "4111 1111 1111 1111"},
                             {"Pin", "4321"},
                             {"Expiration", "09/27"},
                             {"CustSvcPhone", "800-555-0100"},
                             {"User1", "Limit5000"},
                             {"User2", "Joint"},
                             {"Notes", "Travel insurance included"},
                             {"Category", "2"}});
  AddRow(
      vault.cardEntries,
      {{"Description", "Store card"}, {"Number", "6011 0000 0000 0004"}, {"Pin", "9876"}, {"Category", "3"}});
  AddRow(
      vault.cardEntries,
      {{"Description", "Spare card"}, {"Number", "5500 0000 0000 0004"}, {"Pin", "1111"}, {"Category", "0"}});

  // Without this the rows above would count as unsaved changes, and the test that expects one
  // change after one rename, and an unmodified vault after undoing it, would fail.
  for (LocalDataSet* table : vault.Tables()) table->MergeChangeLog();
}

QString ListingTest::Print(ListingKind kind, int copies) {
  // Counting up first names the files listing-1.pdf, listing-2.pdf and so on, so a second print in
  // one test leaves the first intact.
  const QString path = Path(QStringLiteral("listing-%1.pdf").arg(++printed_));
  QPrinter printer(QPrinter::HighResolution);
  PrintToPdf(printer, path);
  printer.setCopyCount(copies);
  RenderListing(kind, printer, vault);
  return path;
}

}  // namespace kelvane::test

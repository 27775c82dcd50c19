#pragma once
// The two printed listings. A report owns its data feed: its own table of the listing's
// categories (with the temporary "Unassigned Category" added) and a second cursor over the
// vault's entries, linked to that table so it yields each category's entries in stored order.
//
// The vault's tables are only read: the temporary category goes into the report's own table,
// never into the vault's, so printing cannot change or mark the vault, whatever happens.
#include <QFont>
#include <QString>

#include "reports/band_printer.h"
#include "storage/data_source.h"
#include "storage/dataset.h"

class QPrinter;

namespace kelvane {

class TListingReport {
 public:
  virtual ~TListingReport() = default;
  TListingReport(const TListingReport&) = delete;
  TListingReport& operator=(const TListingReport&) = delete;

  TClientDataSet dtstCategories;  // ID, Description; in the order of names (platform/name_order.h)
  TClientDataSet dtstItems;       // second cursor over the entry table, detail of dtsrcCategory
  TDataSource dtsrcCategory{&dtstCategories};

  // Fills the feed from the vault's category and entry tables of the listing's kind. Their
  // filters, sort orders and links, and the rows of an edit in progress, do not carry over.
  void OpenFeed(TClientDataSet& categoryTable, TClientDataSet& entryTable);
  // Prints the whole listing as one job; the printer's copy count is honoured also where the
  // printer cannot make copies itself. EPrintError when the printer fails.
  void Print(QPrinter& printer);

  virtual QString Title() const = 0;

 protected:
  TListingReport() = default;

  static QFont ArialFont(double points, bool bold = false, bool italic = false);
  // A field's text of the current entry; a field the table lacks prints empty.
  QString ItemText(const char* fieldName) const;

  virtual TBand ColumnHeader() const = 0;
  virtual double SpacerHeight() const = 0;
  // The entry block of dtstItems' current row.
  virtual TBand EntryBlock() const = 0;
  // Runs before a group's category description is printed.
  virtual void GroupTextPrint(QString& /*value*/) const {}

 private:
  void PrintBody(TBandPrinter& bands);
  TBand PageHeader() const;
  static TBand GroupBand(const QString& description);
  static TBand PageFooter(const QString& printDate);
};

// "Password Item Listing": every password entry, grouped by category.
class TfrmPwdReport final : public TListingReport {
 public:
  QString Title() const override { return QStringLiteral("Password Item Listing"); }
  // An empty category description prints as "Uncategorized".
  void QRDBText1Print(QString& value) const;

 protected:
  TBand ColumnHeader() const override;
  double SpacerHeight() const override { return 0.15; }
  TBand EntryBlock() const override;
  void GroupTextPrint(QString& value) const override { QRDBText1Print(value); }
};

// "Credit Card Listing": every credit-card entry, grouped by category.
class TfrmCardReport final : public TListingReport {
 public:
  QString Title() const override { return QStringLiteral("Credit Card Listing"); }

 protected:
  TBand ColumnHeader() const override;
  double SpacerHeight() const override { return 0.17; }
  TBand EntryBlock() const override;
};

}  // namespace kelvane

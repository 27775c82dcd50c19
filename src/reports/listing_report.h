#pragma once
// The two printed listings. A report owns its data feed: its own table of the listing's
// categories (with the temporary "Unassigned Category" added) and a second cursor over the
// vault's entries, linked to that table so it yields each category's entries in stored order.
//
// The vault's tables are only read: the temporary category goes into the report's own table,
// never into the vault's, so printing cannot change or mark the vault, whatever happens.
#include <string>
#include <vector>

#include <QFont>
#include <QString>

#include "reports/band_printer.h"
#include "storage/data_source.h"
#include "storage/dataset.h"

class QPrinter;

namespace kelvane {

class ListingReport {
 public:
  virtual ~ListingReport() = default;
  ListingReport(const ListingReport&) = delete;
  ListingReport& operator=(const ListingReport&) = delete;

  // ID, Description; in the category tree's order (parents first, siblings in the order of names,
  // platform/name_order.h), then the categories the tree cannot reach, then "Unassigned Category".
  ClientDataSet reportCategories;
  ClientDataSet reportEntries;  // second cursor over the entry table, detail of categorySource
  DataSetSource categorySource{&reportCategories};

  // Fills the feed from the vault's category and entry tables of the listing's kind. Their
  // filters, sort orders and links, and the rows of an edit in progress, do not carry over.
  void OpenFeed(ClientDataSet& categoryTable, ClientDataSet& entryTable);
  // Prints the whole listing as one job; the printer's copy count is honoured also where the
  // printer cannot make copies itself. EPrintError when the printer fails.
  void Print(QPrinter& printer);

  virtual QString Title() const = 0;

 protected:
  ListingReport() = default;

  static QFont ArialFont(double points, bool bold = false, bool italic = false);
  // A field's text of the current entry; a field the table lacks prints empty.
  QString ItemText(const char* fieldName) const;

  virtual Band ColumnHeader() const = 0;
  virtual double SpacerHeight() const = 0;
  // The entry block of reportEntries' current row.
  virtual Band EntryBlock() const = 0;
  // Runs before a group's category description is printed.
  virtual void GroupTextPrint(QString& /*value*/) const {}

 private:
  // What a group's heading prints, row by row of reportCategories: the descriptions from the top
  // level down to the category, and whether the tree shows subcategories under it.
  struct GroupHeading {
    std::vector<std::string> path;
    bool hasChildren = false;
  };
  // The path's descriptions, each through GroupTextPrint, joined by " / ".
  QString HeadingText(const GroupHeading& heading) const;
  void PrintBody(BandPrinter& bands);
  Band PageHeader() const;
  static Band GroupBand(const QString& description);
  static Band PageFooter(const QString& printDate);

  std::vector<GroupHeading> headings_;
};

// "Password Item Listing": every password entry, grouped by category.
class PasswordListing final : public ListingReport {
 public:
  QString Title() const override { return QStringLiteral("Password Item Listing"); }
  // An empty category description prints as "Uncategorized".
  void CategoryDescriptionPrint(QString& value) const;

 protected:
  Band ColumnHeader() const override;
  double SpacerHeight() const override { return 0.15; }
  Band EntryBlock() const override;
  void GroupTextPrint(QString& value) const override { CategoryDescriptionPrint(value); }
};

// "Credit Card Listing": every credit-card entry, grouped by category.
class CardListing final : public ListingReport {
 public:
  QString Title() const override { return QStringLiteral("Credit Card Listing"); }

 protected:
  Band ColumnHeader() const override;
  double SpacerHeight() const override { return 0.17; }
  Band EntryBlock() const override;
};

}  // namespace kelvane

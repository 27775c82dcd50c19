#pragma once
// A small, realistic vault for the listings, and printing it to PDF files in a temporary folder.
#include <map>
#include <string>

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "reports/print_listing.h"
#include "storage/vault_document.h"

class QPrinter;

namespace kelvane::test {

using Fields = std::map<std::string, std::string>;  // field name -> text (Windows-1252 bytes)

// Appends and posts one row.
void AddRow(ClientDataSet& table, const Fields& fields);

// Writes printer's output to path as PDF, set up for the listings.
void PrintToPdf(QPrinter& printer, const QString& path);

class ListingTest : public ::testing::Test {
 protected:
  // Password categories: Banking, email, an empty description, Shopping (no entries), Work with
  // its subcategory Servers. Entries in categories, one without a category, one whose category
  // does not exist. Card categories: Personal, an empty description, Business (no entries).
  ListingTest();

  // Prints a listing of vault to a new PDF file and returns its name.
  QString Print(ListingKind kind, int copies = 1);
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  VaultDocument vault;
  int printed_ = 0;
};

}  // namespace kelvane::test

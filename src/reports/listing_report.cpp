/*
 * Builds and prints the listings of passwords and cards, grouped by category. OpenFeed comes
 * first: it copies the categories into reportCategories in printing order, stores a matching
 * heading for each row in headings_, and links reportEntries to the current category. Print then
 * walks both tables and hands the bands to a BandPrinter. ListingReport holds this common course,
 * while PasswordListing and CardListing supply the column captions and the layout of one entry.
 */
#include "reports/listing_report.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QDate>
#include <QLocale>
#include <QPrinter>
#include <QStringList>

#include "platform/name_order.h"
#include "storage/field.h"
#include "storage/text_codec.h"

namespace kelvane {
namespace {

constexpr double kLayoutWidth = 10.0;  // inches between the side margins of landscape Letter
constexpr double kGap = 0.04;          // kept free before the next column
constexpr const char* kUnassignedCategory = "Unassigned Category";
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGrey(0x80, 0x80, 0x80);

// Decodes the stored bytes as UTF-8.
QString FromVault(const std::string& bytes) { return QString::fromStdString(std::string(bytes)); }

// Room for a text from its own left edge to the next column's.
double Room(double left, double nextLeft) { return nextLeft - left - kGap; }

// Day numbers count from 1 January of the year 1; Julian day 1721426 is that day.
QString ShortDate(std::int32_t dayNumber) {
  // The offset is one less than that Julian day because day numbers start at 1, not 0: 1 + 1721425
  // = 1721426.
  return QLocale().toString(QDate::fromJulianDay(dayNumber + 1721425), QLocale::ShortFormat);
}

}  // namespace

QFont ListingReport::ArialFont(double points, bool bold, bool italic) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);  // a metric-compatible substitute where Arial is missing
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// Works in four steps: read the categories into memory, order them as a tree, write them to
// reportCategories, and link the entries to them. The rows written and headings_ must correspond
// one to one, because PrintBody pairs them by position.
void ListingReport::OpenFeed(ClientDataSet& categoryTable, ClientDataSet& entryTable) {
  ClientDataSet categories;
  categories.CloneCursor(categoryTable);
  const DataField& id = categories.FieldByName("ID");
  const DataField& description = categories.FieldByName("Description");
  // Looked up with FindField because the column may be absent. No category then has a parent, so
  // all of them end up in the unreached list, sorted by name.
  const DataField* parent = categories.FindField("Parent");

  reportEntries.Close();
  reportCategories.Close();
  // Cleared so that opening the feed again does not add the two fields a second time.
  reportCategories.FieldDefs().Clear();
  reportCategories.FieldDefs().Add("ID", FieldType::ftInteger);
  // At least 60, so that kUnassignedCategory fits even where the source column is narrower; a
  // source size of 100 stays 100.
  reportCategories.FieldDefs().Add("Description", FieldType::ftString, std::max(60, description.Size()));
  reportCategories.CreateDataSet();
  struct Category {
    FieldValue id;
    std::optional<int> parent;  // none when null: under no category, as the tree has it
    std::string description;
    QString name;  // as the user reads it, for the order
  };
  std::vector<Category> all;
  // Maps a parent's ID to positions in all. Positions stay valid while the vector grows, which
  // pointers to its elements would not.
  std::unordered_map<int, std::vector<std::size_t>> children;
  for (categories.First(); !categories.Eof(); categories.Next()) {
    Category category{id.AsVariant(), std::nullopt, description.AsString(), FromVault(description.AsString())};
    if (parent && parent->Value().IsInteger()) category.parent = parent->Value().AsInteger();
    // ID 0 stands for the root of the tree, so a row with that ID is not hung below a parent.
    if (category.parent && category.id.AsInteger() != 0) children[*category.parent].push_back(all.size());
    all.push_back(std::move(category));
  }
  // Siblings in the order the category tree shows names in, equal names in table order.
  for (auto& [parentId, list] : children) {
    std::stable_sort(list.begin(), list.end(),
                     [&](std::size_t a, std::size_t b) { return NameBefore(all[a].name, all[b].name); });
  }
  // The tree's order: each category followed by its subcategories, with the path down to it. A
  // category met again on its own path is a cycle and is not followed.
  std::vector<bool> placed(all.size(), false);
  std::vector<std::size_t> order;
  headings_.clear();
  std::vector<std::string> path;
  // The IDs from the root down to the current parent, kept in step with path, which holds the
  // names but has no entry for the root.
  std::vector<int> ids{0};
  const std::function<void(int)> addChildren = [&](int parentId) {
    const auto found = children.find(parentId);
    if (found == children.end()) return;
    for (const std::size_t index : found->second) {
      const int childId = all[index].id.AsInteger();
      // The first test stops a cycle on the current path. The second matters when two rows share
      // an ID: their common children are listed under the first of them only.
      if (std::find(ids.begin(), ids.end(), childId) != ids.end() || placed[index]) continue;
      placed[index] = true;
      path.push_back(all[index].description);
      order.push_back(index);
      // Stores a copy of path as it is now, before the pops below. With Bank at the top and Cards
      // under it, the rows are Bank and Cards, and their paths are {Bank} and {Bank, Cards}; only
      // Bank is marked as having children.
      headings_.push_back({path, children.count(childId) > 0});
      ids.push_back(childId);
      addChildren(childId);
      ids.pop_back();
      path.pop_back();
    }
  };
  addChildren(0);
  // Categories the tree cannot reach (a parent that is gone, a cycle) still print their entries,
  // after the others, under their own names.
  std::vector<std::size_t> unreached;
  // For example, rows 3 and 4 that name each other as parent are never met on the way down from 0.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!placed[i]) unreached.push_back(i);
  }
  std::stable_sort(unreached.begin(), unreached.end(),
                   [&](std::size_t a, std::size_t b) { return NameBefore(all[a].name, all[b].name); });
  for (const std::size_t index : unreached) {
    order.push_back(index);
    // Marked as having no children even if it has some, since their headings do not name it
    // either; PrintBody therefore prints this heading even when the category is empty.
    headings_.push_back({{all[index].description}, false});
  }

  DataField& copyId = reportCategories.Fields(0);
  DataField& copyDescription = reportCategories.Fields(1);
  for (const std::size_t index : order) {
    reportCategories.Append();
    copyId.SetAsVariant(all[index].id);
    copyDescription.SetAsString(all[index].description);
    reportCategories.Post();
  }
  // Collects the entries that belong to no category, after all the others.
  reportCategories.Append();
  // The root's ID, so the link below finds the entries whose Category is 0. This row comes last
  // and, like the others, needs its own element in headings_.
  copyId.SetAsInteger(0);
  copyDescription.SetAsString(kUnassignedCategory);
  reportCategories.Post();
  headings_.push_back({{kUnassignedCategory}, false});

  reportEntries.CloneCursor(entryTable);
  // From here on reportEntries shows only the entries whose Category equals the ID of the current
  // row in reportCategories. PrintBody relies on this and never filters entries itself.
  reportEntries.SetIndexFieldNames("Category");
  reportEntries.SetMasterFields("ID");
  reportEntries.SetMasterSource(&categorySource);
  reportCategories.First();
}

// Reads the current record of reportEntries, so the result depends on where that cursor stands. A
// missing or null field gives an empty text, which BandCanvas draws as nothing.
QString ListingReport::ItemText(const char* fieldName) const {
  const DataField* field = reportEntries.FindField(fieldName);
  if (!field || field->IsNull()) return {};
  if (field->DataType() == FieldType::ftDate) return ShortDate(field->Value().AsInteger());
  return FromVault(field->AsString());
}

void ListingReport::Print(QPrinter& printer) {
  // Where the printer cannot make copies itself (a PDF file), the job holds every copy.
  const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  // The date is taken once, so all pages and copies carry the same one even if the job runs past
  // midnight. If anything throws after Begin, the destructor of bands drops the job.
  BandPrinter bands(printer, PageHeader(), ColumnHeader(),
                     PageFooter(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)));
  bands.Begin();
  // With a copy count of 3 and a printer that cannot repeat the job, the body is printed three
  // times, each copy numbered from page 1.
  for (int copy = 0; copy < copies; ++copy) {
    if (copy > 0) bands.NextCopy();
    PrintBody(bands);
  }
  bands.End();
}

QString ListingReport::HeadingText(const GroupHeading& heading) const {
  QStringList names;
  for (const std::string& description : heading.path) {
    QString name = FromVault(description);
    // Applied to each name before joining, so a change to one level leaves the rest of the path
    // alone.
    GroupTextPrint(name);
    names << name;
  }
  return names.join(QStringLiteral(" / "));
}

void ListingReport::PrintBody(BandPrinter& bands) {
  const Band spacer{SpacerHeight(), Qt::white, {}};
  std::size_t group = 0;
  // group advances in the loop header so that the continue statements below keep it in step with
  // the rows. A mismatch would make at() throw once the headings run out.
  for (reportCategories.First(); !reportCategories.Eof(); reportCategories.Next(), ++group) {
    const GroupHeading& heading = headings_.at(group);
    const QString text = HeadingText(heading);
    reportEntries.First();
    // A parent without entries of its own is named by the headings of its subcategories.
    if (reportEntries.Eof() && heading.hasChildren) continue;
    if (reportEntries.Eof()) {
      bands.Print(GroupBand(text), spacer.height);
      bands.Print(spacer);
      continue;
    }
    // A group header stays with its first entry.
    Band entry = EntryBlock();
    // For a password entry this asks for 0.17 inches, the spacer and 1.00 inch in one piece, so
    // that neither the heading nor the spacer is left alone at the foot of a page. Later entries
    // print without such a demand, so a group may break between them, and its heading is not
    // repeated.
    bands.Print(GroupBand(text), spacer.height + entry.height);
    bands.Print(spacer, entry.height);
    for (;;) {
      bands.Print(entry);
      reportEntries.Next();
      if (reportEntries.Eof()) break;
      // Built only after the Eof test, as EntryBlock reads the record the cursor is on.
      entry = EntryBlock();
    }
  }
}

Band ListingReport::PageHeader() const {
  return {0.26, Qt::white, [title = Title()](BandCanvas& c) { c.Text(0.00, 0.02, 6.16, ArialFont(14, true), title); }};
}

// The text is captured by value, so the band does not depend on the caller's string staying alive.
Band ListingReport::GroupBand(const QString& description) {
  return {0.17, kSilver, [description](BandCanvas& c) {
            c.Text(0.50, 0.00, Room(0.50, kLayoutWidth), ArialFont(10, true), description);
          }};
}

Band ListingReport::PageFooter(const QString& printDate) {
  return {0.42, Qt::white, [printDate](BandCanvas& c) {
            const QFont font = ArialFont(8);
            // The date may run on into the product name's box: its text stands in the middle.
            c.Text(0.17, 0.18, 3.0, font, printDate);
            // The box from 0.83 to 9.12 has its middle at 4.975, close to the centre of the 10
            // inch layout.
            c.Text(0.83, 0.18, 9.12 - 0.83, font, QStringLiteral("Kelvane"), Qt::AlignHCenter);
            c.Text(9.35, 0.18, Room(9.35, 9.73), font, QStringLiteral("Page"));
            // The number is read when the footer is painted, not when the band is made, so one
            // band serves all pages.
            c.Text(9.73, 0.18, kLayoutWidth - 9.73, font, QString::number(c.Page()));
          }};
}

// ---- password listing

void PasswordListing::CategoryDescriptionPrint(QString& value) const {
  // Only a wholly empty name is replaced; one made of blanks is printed as it stands.
  if (value.isEmpty()) value = QStringLiteral("Uncategorized");
}

// The black bar spans the page's printable width, while the captions keep to the fixed 10 inch
// layout. Their positions have to follow those in EntryBlock.
Band PasswordListing::ColumnHeader() const {
  return {0.17, Qt::black, [](BandCanvas& c) {
            QFont font = ArialFont(8, true);
            font.setUnderline(true);
            const auto caption = [&](double left, double next, const char* text) {
              c.Text(left, 0.01, Room(left, next), font, QString::fromLatin1(text), Qt::AlignLeft, Qt::white);
            };
            caption(0.50, 3.00, "Description/URL");
            caption(3.00, 4.92, "Account");
            // Right-aligned like the dates beneath it: this box ends at 5.78 and theirs at 5.75,
            // both short of the next column at 5.85.
            c.Text(4.92, 0.01, 0.86, font, QStringLiteral("Last Accessed"), Qt::AlignRight, Qt::white);
            caption(5.85, 7.00, "Password");
            caption(7.00, 8.08, "User 1");
            caption(8.08, 9.17, "User 2");
            caption(9.17, kLayoutWidth, "User 3");
          }};
}

// Copies the current entry's texts into the band, which can then be painted after the cursor has
// moved on.
Band PasswordListing::EntryBlock() const {
  struct Texts {
    QString description, url, account, lastAccessed, password, user1, user2, customerId, notes;
  };
  Texts t{ItemText("Description"), ItemText("URL"),   ItemText("Account"),
          ItemText("LastAccessed"), ItemText("Password"), ItemText("User1"),
          ItemText("User2"),        ItemText("CustomerID"), ItemText("Notes")};
  return {1.00, Qt::white, [t = std::move(t)](BandCanvas& c) {
            const QFont small = ArialFont(8);
            c.Disc(0.35, 0.05, 0.08, kGrey);
            c.Text(0.50, 0.01, Room(0.50, 3.01), ArialFont(10, true, true), t.description);
            c.Text(0.50, 0.19, Room(0.50, 3.01), small, t.url);
            c.Text(3.01, 0.08, Room(3.01, 4.92), small, t.account);
            c.Text(4.92, 0.08, 5.75 - 4.92, small, t.lastAccessed, Qt::AlignRight);
            c.Text(5.85, 0.08, Room(5.85, 7.01), small, t.password);
            c.Text(7.01, 0.08, Room(7.01, 8.09), small, t.user1);
            c.Text(8.09, 0.08, Room(8.09, 9.17), small, t.user2);
            // The column captioned "User 3" shows the CustomerID field.
            c.Text(9.17, 0.08, kLayoutWidth - 9.17, small, t.customerId);
            c.Text(0.50, 0.40, 0.50, ArialFont(10, true), QStringLiteral("Notes:"));
            // The box ends at 0.41 + 0.51 = 0.92 inches, inside the band's 1.00; a taller box
            // needs a taller band, or the notes run into the next entry.
            c.WrappedText(1.00, 0.41, 8.26, 0.51, small, t.notes);
          }};
}

// ---- credit-card listing

Band CardListing::ColumnHeader() const {
  return {0.17, Qt::black, [](BandCanvas& c) {
            const QFont font = ArialFont(8, true);
            const auto caption = [&](double left, double next, const char* text) {
              c.Text(left, 0.01, Room(left, next), font, QString::fromLatin1(text), Qt::AlignLeft, Qt::white);
            };
            caption(0.50, 3.08, "Description");
            caption(3.08, 4.94, "Card Number");
            caption(4.94, 5.55, "PIN");
            caption(5.55, 6.25, "Expires");
            caption(6.25, 7.37, "Customer Service");
            caption(7.37, 8.49, "User 1");
            caption(8.49, kLayoutWidth, "User 2");
          }};
}

// Takes copies of the texts as the password listing does. There is no line for a web address, so
// the notes start higher and the band is shorter: they end at 0.23 + 0.51 = 0.74 of 0.78 inches.
Band CardListing::EntryBlock() const {
  struct Texts {
    QString description, number, pin, expiration, phone, user1, user2, notes;
  };
  Texts t{ItemText("Description"), ItemText("Number"), ItemText("Pin"),   ItemText("Expiration"),
          ItemText("CustSvcPhone"), ItemText("User1"), ItemText("User2"), ItemText("Notes")};
  return {0.78, Qt::white, [t = std::move(t)](BandCanvas& c) {
            const QFont small = ArialFont(8);
            c.Disc(0.35, 0.05, 0.08, kGrey);
            c.Text(0.50, 0.01, Room(0.50, 3.09), ArialFont(10, true, true), t.description);
            c.Text(3.09, 0.08, Room(3.09, 4.93), small, t.number);
            c.Text(4.93, 0.08, Room(4.93, 5.53), small, t.pin);
            c.Text(5.53, 0.08, Room(5.53, 6.27), small, t.expiration);
            c.Text(6.27, 0.08, Room(6.27, 7.40), small, t.phone);
            c.Text(7.40, 0.08, Room(7.40, 8.47), small, t.user1);
            c.Text(8.47, 0.08, kLayoutWidth - 8.47, small, t.user2);
            c.Text(0.50, 0.22, 0.50, ArialFont(10, true), QStringLiteral("Notes:"));
            c.WrappedText(1.00, 0.23, 8.26, 0.51, small, t.notes);
          }};
}

}  // namespace kelvane

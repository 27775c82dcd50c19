#pragma once
// The search box's filter of the current list: as the user types, the list keeps the entries whose
// fields hold the text, letter case and accents aside ("cafe" finds "Café", "STRASSE" "Straße").
// The rows' texts are folded once and kept until the row changes, so a keystroke at 100,000
// entries only compares.
#include <vector>

#include <QString>
#include <QStringView>

#include "storage/dataset.h"

namespace kelvane {

// text in lower case (full case folding) without its accents and other combining marks, and with
// compatibility forms spelled out (the ligature "ﬁ" as "fi").
QString SearchFolded(QStringView text);

class ListSearch final : public RowTest {
 public:
  ListSearch() = default;
  ~ListSearch();
  ListSearch(const ListSearch&) = delete;
  ListSearch& operator=(const ListSearch&) = delete;

  // The table whose rows are searched (null: none); the one before shows all its rows again.
  void SetTable(ClientDataSet* table);
  ClientDataSet* Table() const { return table_; }
  // The typed text; an empty one shows every row.
  void SetText(const QString& text);
  const QString& Text() const { return text_; }

  // RowTest. A row passes when one of its texts or dates, as the list writes them, holds the text.
  // The secrets (Password, Pin) are not searched: masked in the list, they would show rows for no
  // reason the user can see, and tell whoever watches what a password holds.
  bool Passes(RowId id, const Row& row) override;
  void Forget(RowId id) override;

 private:
  void Apply();
  void FindFields();
  const QString& FoldedRow(RowId id, const Row& row);

  ClientDataSet* table_ = nullptr;
  QString text_;
  QString needle_;  // text_ folded
  struct Searched {
    int index;
    FieldType type;
  };
  std::vector<Searched> fields_;
  bool fieldsFound_ = false;  // for the table's present structure
  std::vector<QString> folded_;  // by row id: the row's searched texts folded, one line each
  std::vector<bool> known_;
};

}  // namespace kelvane

#include "ui/main/list_search.h"

#include <string_view>

#include "storage/field.h"
#include "ui/main/date_text.h"
#include "ui/main/list_model.h"

namespace kelvane {
namespace {

constexpr std::string_view kSecretFields[] = {"Password", "Pin"};
// Earlier versions are not what the entry is now, and hold earlier passwords.
constexpr std::string_view kHistoryField = "History";

// The folding of one UTF-16 unit, worked out once per unit and kept: the full normalisation is
// slow, and a vault's texts use few distinct characters.
const QString& FoldedUnit(char16_t unit) {
  static std::vector<QString> folded(0x10000);
  static std::vector<bool> known(0x10000);
  if (!known[unit]) {
    known[unit] = true;
    QString spelled;
    for (QChar c : QString(QChar(unit)).normalized(QString::NormalizationForm_KD))
      if (!c.isMark()) spelled += c;
    // Qt folds one character to one; the sharp s is the common one that folds to two.
    folded[unit] = unit == u'\u00DF' || unit == u'\u1E9E' ? QStringLiteral("ss") : spelled.toCaseFolded();
  }
  return folded[unit];
}

}  // namespace

QString SearchFolded(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x80)
      out += QChar(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
    else
      out += FoldedUnit(unit);
  }
  return out;
}

ListSearch::~ListSearch() { SetTable(nullptr); }

void ListSearch::SetTable(ClientDataSet* table) {
  if (table == table_) return;
  if (table_ && table_->GetRowTest() == this) table_->SetRowTest(nullptr);
  table_ = table;
  Forget(kNoRow);
  Apply();
}

void ListSearch::SetText(const QString& text) {
  text_ = text;
  QString needle = SearchFolded(text);
  if (needle == needle_ && (needle.isEmpty() || (table_ && table_->GetRowTest() == this))) return;
  needle_ = std::move(needle);
  Apply();
}

void ListSearch::Apply() {
  if (!table_) return;
  if (needle_.isEmpty())
    table_->SetRowTest(nullptr);
  else if (table_->GetRowTest() != this)
    table_->SetRowTest(this);
  else
    table_->RowTestChanged();
}

void ListSearch::FindFields() {
  fields_.clear();
  fieldsFound_ = table_ && table_->Active();
  if (!fieldsFound_) return;
  for (int f = 0; f < table_->FieldCount(); ++f) {
    const DataField& field = table_->Fields(f);
    const FieldType type = field.DataType();
    if (type == FieldType::ftInteger) continue;  // ids and category numbers the list never writes
    if (SameFieldName(field.FieldName(), "UUID")) continue;  // an identity, not a text of the user's
    bool secret = false;
    for (std::string_view name : kSecretFields) secret = secret || SameFieldName(field.FieldName(), name);
    if (!secret && !SameFieldName(field.FieldName(), kHistoryField)) fields_.push_back({f, type});
  }
}

const QString& ListSearch::FoldedRow(RowId id, const Row& row) {
  if (id >= known_.size()) {
    known_.resize(id + 1);
    folded_.resize(id + 1);
  }
  if (!known_[id]) {
    known_[id] = true;
    QString lines;
    for (const Searched& field : fields_) {
      const FieldValue& value = row[static_cast<std::size_t>(field.index)];
      if (value.IsNull()) continue;
      if (field.type == FieldType::ftDate && value.IsInteger())
        lines += DateText(value.AsInteger());
      else
        lines += DisplayText(value.AsText());
      lines += QLatin1Char('\n');  // no text spans two fields
    }
    folded_[id] = SearchFolded(lines);
  }
  return folded_[id];
}

bool ListSearch::Passes(RowId id, const Row& row) {
  if (!fieldsFound_) FindFields();
  return FoldedRow(id, row).contains(needle_);
}

void ListSearch::Forget(RowId id) {
  if (id == kNoRow) {
    // The rows were replaced, and their structure with them perhaps.
    known_.clear();
    folded_.clear();
    fieldsFound_ = false;
  } else if (id < known_.size()) {
    known_[id] = false;
    folded_[id].clear();
  }
}

}  // namespace kelvane

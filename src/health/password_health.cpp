/*
 * Copies the secrets and dates of two tables into items, then derives the findings about shared,
 * expired, old and weak passwords from those items alone. A row gives one item for its main
 * secret, and each non-empty protected custom field gives a further one. Those extra items carry
 * no dates and take part only in the search for equal secrets. Strength estimation comes last, as
 * the one part that a stop request cuts short.
 */
#include "health/password_health.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <tuple>
#include <utility>

#include "health/password_strength.h"
#include "storage/custom_fields.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES>;

const FieldValue* ValueOf(const ClientDataSet& table, int position, const char* field) {
  const DataField* f = table.FindField(field);
  return f ? &table.ValueAt(position, f->Index()) : nullptr;
}

// The groups of items whose secrets are equal, each of two or more, in the order of their first
// item. Equal secrets have equal keyed digests; with a fresh random key and 256 bits, unequal
// ones never do in practice, so the digests alone decide.
std::vector<std::vector<std::size_t>> SharedGroups(const std::vector<HealthInput::Item>& items) {
  EnsureSodium();
  LockedBytes key(crypto_generichash_KEYBYTES);
  randombytes_buf(key.data(), key.size());
  struct Keyed {
    HealthTable table;
    Digest digest;
    std::size_t item;
  };
  std::vector<Keyed> keyed;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WipedBytes& secret = items[i].secret;
    // Empty secrets all have the same digest, so without this line entries that have no password
    // would form a group.
    if (secret.empty()) continue;
    Keyed k{items[i].comparedAmong, {}, i};
    crypto_generichash(k.digest.data(), k.digest.size(), secret.data(), secret.size(), key.data(), key.size());
    keyed.push_back(k);
  }
  // Sorting puts equal digests of one comparison set next to each other, so each group is a run.
  // The digest order changes with the random key, so the groups need the sort by position further
  // down to come out in a meaningful order.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.table != b.table) return a.table < b.table;
    if (a.digest != b.digest) return a.digest < b.digest;
    return a.item < b.item;
  });
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t start = 0; start < keyed.size();) {
    std::size_t end = start + 1;
    while (end < keyed.size() && keyed[end].table == keyed[start].table && keyed[end].digest == keyed[start].digest) ++end;
    std::vector<std::size_t> group;
    for (std::size_t k = start; k < end; ++k) {
      const HealthEntry& entry = items[keyed[k].item].entry;
      // An entry whose password and custom field hold the same value occurs twice in the run. It
      // counts once, under its first item, and if no other entry is left the group is dropped.
      const bool counted = std::any_of(group.begin(), group.end(), [&](std::size_t i) {
        return items[i].entry.table == entry.table && items[i].entry.row == entry.row;
      });
      if (!counted) group.push_back(keyed[k].item);
    }
    if (group.size() > 1) groups.push_back(std::move(group));
    start = end;
  }
  // Items are in table order, then position order, custom fields after them: entries keep that order.
  for (std::vector<std::size_t>& group : groups) {
    // Item numbers would not give this order: a custom field of the entry at position 0 comes
    // after the password at position 5 in items.
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      const HealthEntry &x = items[a].entry, &y = items[b].entry;
      return std::pair(x.table, x.position) < std::pair(y.table, y.position);
    });
  }
  std::sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
    const HealthInput::Item &x = items[a.front()], &y = items[b.front()];
    return std::tuple(x.comparedAmong, x.entry.table, x.entry.position) <
           std::tuple(y.comparedAmong, y.entry.table, y.entry.position);
  });
  return groups;
}

}  // namespace

// Main secrets are read before custom fields, so where an entry holds one value in both, the main
// secret has the lower item number and is the one reported.
HealthInput::HealthInput(const ClientDataSet& passwords, const ClientDataSet& cards) {
  Read(passwords, HealthTable::Passwords, "Password");
  Read(cards, HealthTable::Cards, "Pin");
  ReadCustomFields(passwords, HealthTable::Passwords);
  ReadCustomFields(cards, HealthTable::Cards);
}

void HealthInput::ReadCustomFields(const ClientDataSet& table, HealthTable kind) {
  if (!table.Active() || !table.FindField("Fields")) return;
  for (int p = 0; p < table.RecordCount(); ++p) {
    const FieldValue* text = ValueOf(table, p, "Fields");
    if (!text->IsText() || text->AsText().empty()) continue;
    std::vector<CustomField> fields;
    try {
      fields = ParseCustomFields(text->AsText());
    } catch (const EConvertError&) {
      continue;  // what cannot be read holds no secret to compare; show and edit say why
    }
    for (const CustomField& field : fields) {
      if (!field.isProtected || field.value.empty()) continue;
      Item& item = items_.emplace_back();
      item.entry.table = kind;
      item.entry.row = table.RowIdAt(p);
      item.entry.position = p;
      if (const FieldValue* v = ValueOf(table, p, "Description"))
        item.entry.description = std::string(v->AsText());
      if (const FieldValue* v = ValueOf(table, p, "Category")) item.entry.category = v->AsInteger();
      item.entry.customField = field.name;
      item.secret.assign(field.value.begin(), field.value.end());
      // A card's custom field is compared with passwords too, not with PINs, while entry.table
      // still names the cards.
      item.comparedAmong = HealthTable::Passwords;
    }
    // The parsed fields still hold the values in clear text; the items have their own copies by
    // now.
    WipeCustomFields(fields);
  }
}

void HealthInput::Read(const ClientDataSet& table, HealthTable kind, const char* secretField) {
  if (!table.Active()) return;
  const int count = table.RecordCount();
  items_.reserve(items_.size() + static_cast<std::size_t>(count));
  for (int p = 0; p < count; ++p) {
    // A row without a secret gets an item too, because its expiry date still counts.
    Item& item = items_.emplace_back();
    item.entry.table = kind;
    item.comparedAmong = kind;
    item.entry.row = table.RowIdAt(p);
    item.entry.position = p;
    if (const FieldValue* v = ValueOf(table, p, "Description")) item.entry.description = std::string(v->AsText());
    if (const FieldValue* v = ValueOf(table, p, "Category")) item.entry.category = v->AsInteger();
    if (const FieldValue* v = ValueOf(table, p, secretField)) {
      const std::string_view secret = v->AsText();
      item.secret.assign(secret.begin(), secret.end());
    }
    if (const FieldValue* v = ValueOf(table, p, "Expires"); v && v->IsInteger()) {
      item.expires = v->AsInteger();
      item.hasExpires = true;
    }
    if (kind != HealthTable::Passwords) continue;
    if (const FieldValue* v = ValueOf(table, p, "LastAccessed"); v && v->IsInteger()) {
      item.lastAccessed = v->AsInteger();
      item.hasLastAccessed = true;
    }
  }
}

// Day 366 is 1 January of year 2 and gives day 1. 29 February 2024 first becomes 29 February 2023,
// which does not exist, and is then replaced by the last day of that month.
std::int32_t OneYearBefore(std::int32_t day) {
  using namespace std::chrono;
  // Day number 1 is 1 January of the year 1.
  constexpr sys_days kDayZero = sys_days(year(1) / January / 1) - days(1);
  year_month_day date(kDayZero + days(day));
  date -= years(1);
  if (!date.ok()) date = date.year() / date.month() / last;
  return static_cast<std::int32_t>((sys_days(date) - kDayZero).count());
}

PasswordHealth AnalyzePasswordHealth(const HealthInput& input, std::int32_t today, const std::stop_token& stop) {
  const std::vector<HealthInput::Item>& items = input.Items();
  PasswordHealth health;
  for (const std::vector<std::size_t>& group : SharedGroups(items)) {
    SharedSecret& shared = health.reused.emplace_back();
    shared.table = items[group.front()].comparedAmong;
    for (std::size_t i : group) shared.entries.push_back(items[i].entry);
  }

  for (const HealthInput::Item& item : items) {
    if (!item.hasExpires) continue;
    // With today at 100, an expiry day of 99 is expired, 100 to 114 is soon and 115 is neither.
    // The subtraction runs in 64 bits because with a negative today the difference could exceed 32
    // bits.
    if (IsExpired(item.expires, today)) {
      health.expired.push_back({item.entry, item.expires});
    } else if (static_cast<std::int64_t>(item.expires) - today <= kExpiringSoonDays) {
      health.expiringSoon.push_back({item.entry, item.expires});
    }
  }

  // The comparison with this day is strict, so a password last accessed exactly one year ago is
  // not old.
  const std::int32_t oldBefore = OneYearBefore(today);
  // Estimates come in bits, so the guess limit is converted once: 1e8 guesses are about 26.6 bits.
  const double weakBits = std::log2(kWeakGuesses);
  for (const HealthInput::Item& item : items) {
    if (item.entry.table != HealthTable::Passwords || !item.entry.customField.empty() || item.secret.empty())
      continue;
    if (item.hasLastAccessed && item.lastAccessed < oldBefore) health.old.push_back({item.entry, item.lastAccessed});
  }
  for (const HealthInput::Item& item : items) {
    // A stop leaves only the weak list incomplete; the other lists are finished by then.
    if (stop.stop_requested()) break;
    if (item.entry.table != HealthTable::Passwords || !item.entry.customField.empty() || item.secret.empty())
      continue;
    const std::string_view secret(reinterpret_cast<const char*>(item.secret.data()), item.secret.size());
    const double bits = EstimateStrengthUtf8(secret).bits;
    const bool tooShort = secret.size() < kWeakPasswordLength;
    // Either condition is enough: a secret of seven bytes is weak even at 40 bits.
    if (tooShort || bits < weakBits) health.weak.push_back({item.entry, tooShort, bits});
  }
  return health;
}

}  // namespace kelvane

/*
 * Appends generated rows to a vault's category tables first and its entry tables second, because
 * entries pick their category from the ids handed out before. One random engine runs through all
 * four tables in turn, so adding, dropping or moving a draw changes every value drawn after it.
 * The vault is only filled here; saving is left to the caller.
 */
#pragma once
// Fills a vault document with a large, realistic vault: category trees three levels deep, and
// entries with texts of typical lengths, a third of them with notes, spread over the categories.
// Deterministic for a given seed, so benchmarks compare like with like.
#include <cstdint>
#include <random>
#include <string>

#include "storage/day_number.h"
#include "storage/vault_document.h"

namespace kelvane::bench {

struct VaultSize {
  int passwordEntries = 100000;
  int cardEntries = 10000;
  int passwordCategories = 800;
  int cardCategories = 200;  // 1,000 categories in all
};

namespace detail {

inline std::string Word(std::mt19937& random, int minLength, int maxLength) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Both bounds are inclusive. The array has 62 letters and digits plus the terminating zero, so
  // sizeof is 63 and the last usable index is 61.
  std::uniform_int_distribution<int> length(minLength, maxLength), letter(0, sizeof kLetters - 2);
  std::string word(static_cast<std::size_t>(length(random)), ' ');
  for (char& c : word) c = kLetters[letter(random)];
  return word;
}

// Ids run from 2 to count + 1, and a parent's id is lower than its child's, so no cycle can form.
// With 800 categories, ids 2 to 81 get parent 0, ids 82 to 241 a parent from 2 to 81, and the rest
// one from 2 to 241. A count from 1 to 9 would make a divisor zero.
inline void AddCategories(ClientDataSet& table, int count, std::mt19937& random) {
  for (int i = 0; i < count; ++i) {
    const int id = i + 2;
    // The first tenth at the top level, the next fifth under them, the rest one level lower.
    const int parent = i < count / 10 ? 0 : 2 + static_cast<int>(random() % static_cast<unsigned>(i < count * 3 / 10 ? count / 10 : count * 3 / 10));
    table.Append();
    table.FieldByName("ID").SetAsInteger(id);
    table.FieldByName("Description").SetAsString(detail::Word(random, 4, 20));
    table.FieldByName("Parent").SetAsInteger(parent);
    table.Post();
  }
}

}  // namespace detail

inline void GenerateVault(VaultDocument& vault, const VaultSize& size = {}, unsigned seed = 2026) {
  std::mt19937 random(seed);
  detail::AddCategories(vault.passwordCategories, size.passwordCategories, random);
  detail::AddCategories(vault.cardCategories, size.cardCategories, random);

  const std::int32_t today = DayNumberFromDate(2026, 1, 1);
  ClientDataSet& pwd = vault.passwordEntries;
  {
    const ControlsPause pause(pwd);
    for (int i = 0; i < size.passwordEntries; ++i) {
      pwd.Append();
      pwd.FieldByName("Description").SetAsString(detail::Word(random, 8, 30));
      pwd.FieldByName("Password").SetAsString(detail::Word(random, 10, 20));
      // The row index, not the engine, decides which optional fields are filled, so the shares are
      // exact: of 100,000 rows, 50,000 get a CustomerID and 33,334 get Notes.
      if (i % 2 == 0) pwd.FieldByName("CustomerID").SetAsString(detail::Word(random, 5, 12));
      // Up to 1,999 days before a fixed date; the clock is not read, so the day of the run makes
      // no difference.
      pwd.FieldByName("LastAccessed").SetAsInteger(today - static_cast<std::int32_t>(random() % 2000));
      pwd.FieldByName("URL").SetAsString("https://" + detail::Word(random, 5, 20) + ".example.com/login");
      if (i % 5 == 0) pwd.FieldByName("User1").SetAsString(detail::Word(random, 5, 15));
      pwd.FieldByName("Account").SetAsString(detail::Word(random, 6, 20) + "@mail.example");
      // Matches the ids from AddCategories: 2 to 801 for 800 categories.
      pwd.FieldByName("Category").SetAsInteger(2 + static_cast<int>(random() % static_cast<unsigned>(size.passwordCategories)));
      if (i % 3 == 0) pwd.FieldByName("Notes").SetAsString(detail::Word(random, 20, 120));
      pwd.Post();
    }
  }

  ClientDataSet& cards = vault.cardEntries;
  {
    const ControlsPause pause(cards);
    for (int i = 0; i < size.cardEntries; ++i) {
      cards.Append();
      // The remainder stays below the leading digits, so the number has 16 digits whatever is
      // drawn.
      cards.FieldByName("Number").SetAsString(std::to_string(4000000000000000ULL + random() % 1000000000ULL));
      cards.FieldByName("Expiration").SetAsString(std::to_string(1 + random() % 12) + "/" + std::to_string(26 + random() % 8));
      cards.FieldByName("Description").SetAsString(detail::Word(random, 5, 25));
      cards.FieldByName("CustSvcPhone").SetAsString("1-800-" + std::to_string(1000000 + random() % 9000000));
      cards.FieldByName("Pin").SetAsString(std::to_string(1000 + random() % 9000));
      cards.FieldByName("Category").SetAsInteger(2 + static_cast<int>(random() % static_cast<unsigned>(size.cardCategories)));
      if (i % 4 == 0) cards.FieldByName("Notes").SetAsString(detail::Word(random, 10, 60));
      cards.Post();
    }
  }
}

}  // namespace kelvane::bench

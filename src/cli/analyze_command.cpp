// analyze: the vault's password health, with every entry named and no secret shown.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "cli/category_paths.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "health/password_health.h"
#include "storage/day_number.h"

namespace kelvane::cli {
namespace {

// One entry as ls lists it: its number, description and category path.
void PrintEntry(const HealthEntry& entry, const CategoryIndex& categories, const std::string& detail) {
  // Positions count from 0 in the table and from 1 for the user: position 0 prints as 1.
  std::cout << "    " << entry.position + 1 << '\t' << std::string(entry.description) << '\t'
            << categories.Path(entry.category);
  if (!detail.empty()) std::cout << '\t' << detail;
  std::cout << '\n';
}

// analyze --json: the same findings, each entry by its reference.
void PrintHealthJson(const PasswordHealth& health, VaultDocument& vault,
                     const CategoryIndex& passwordCategories, const CategoryIndex& cardCategories) {
  using Json = nlohmann::ordered_json;
  // A position means something only within its own table, so the table and its category index are
  // picked together from entry.table.
  const auto reference = [&](const HealthEntry& entry) {
    const bool cards = entry.table == HealthTable::Cards;
    return EntryReference(cards ? vault.cardEntries : vault.passwordEntries, cards,
                          cards ? cardCategories : passwordCategories, entry.position);
  };
  Json reused = Json::array(), weak = Json::array(), old = Json::array();
  for (const SharedSecret& shared : health.reused) {
    Json entries = Json::array();
    for (const HealthEntry& entry : shared.entries) {
      Json named = reference(entry);
      // The key is present either way: null when no custom field is involved, else the name of the
      // field that holds the shared secret.
      named["customField"] = entry.customField.empty() ? Json(nullptr) : Json(entry.customField);
      entries.push_back(std::move(named));
    }
    // The group's table decides the kind of secret. A password group may still hold card entries;
    // their references come from the card table through the lambda above.
    reused.push_back({{"secret", shared.table == HealthTable::Cards ? "pin" : "password"},
                      {"entries", std::move(entries)}});
  }
  for (const WeakPassword& found : health.weak) {
    Json named = reference(found.entry);
    named["tooShort"] = found.tooShort;
    // guessBits is missing for a password that is too short, so a reader has to look at tooShort
    // first.
    if (!found.tooShort) named["guessBits"] = std::lround(found.bits);
    weak.push_back(std::move(named));
  }
  for (const OldPassword& found : health.old) {
    Json named = reference(found.entry);
    named["lastAccessed"] = FormatDayNumber(found.lastAccessed);
    old.push_back(std::move(named));
  }
  // Serves both the expired and the soon expiring list, which share one type and differ only in
  // the key they land under.
  const auto expiring = [&](const std::vector<ExpiringEntry>& found) {
    Json entries = Json::array();
    for (const ExpiringEntry& e : found) {
      Json named = reference(e.entry);
      named["expires"] = FormatDayNumber(e.expires);
      entries.push_back(std::move(named));
    }
    return entries;
  };
  // ordered_json keeps the keys in the order written here. Lists without findings still appear, as
  // empty arrays, and expiringWithinDays tells the reader what span "expiring" covers.
  Json document = {{"reused", std::move(reused)},
                   {"weak", std::move(weak)},
                   {"old", std::move(old)},
                   {"expired", expiring(health.expired)},
                   {"expiring", expiring(health.expiringSoon)},
                   {"expiringWithinDays", kExpiringSoonDays}};
  PrintJsonDocument(document);
}

}  // namespace

int Analyze(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  // The analysis runs once, against today's day number; the JSON and the text output both read
  // this one result.
  const PasswordHealth health =
      AnalyzePasswordHealth(HealthInput(vault.passwordEntries, vault.cardEntries), TodayDayNumber());
  const CategoryIndex passwordCategories(vault.passwordCategories), cardCategories(vault.cardCategories);
  // Returns before any of the text below is printed, so the two forms never mix on stdout.
  if (line.Has("--json")) {
    PrintHealthJson(health, vault, passwordCategories, cardCategories);
    return kExitSuccess;
  }

  std::cout << "Reused passwords: " << Counted(health.reused.size(), "group", "groups") << '\n';
  for (const SharedSecret& shared : health.reused) {
    const bool cards = shared.table == HealthTable::Cards;
    // A password group holds card entries only by their protected custom fields.
    const bool mixed = std::any_of(shared.entries.begin(), shared.entries.end(),
                                   [](const HealthEntry& e) { return e.table == HealthTable::Cards; });
    // The noun follows the group: a PIN group counts card entries, a plain password group counts
    // password entries, and a password group with at least one card entry counts just entries,
    // since neither narrower noun would fit.
    std::cout << "  " << (cards ? "One PIN on " : "One password in ")
              << Counted(shared.entries.size(),
                         cards   ? "card entry"
                         : mixed ? "entry"
                                 : "password entry",
                         cards   ? "card entries"
                         : mixed ? "entries"
                                 : "password entries")
              << ":\n";
    for (const HealthEntry& entry : shared.entries) {
      const bool card = entry.table == HealthTable::Cards;
      const std::string where = entry.customField.empty() ? "" : "custom field \"" + entry.customField + "\"";
      // The detail says "card entry" only where the heading does not. In a password group, a card
      // entry sharing its custom field Code gets: card entry, custom field "Code". A password
      // entry with the same field gets only the field part, and one without a custom field gets an
      // empty detail, for which PrintEntry leaves out the last column.
      PrintEntry(entry, card ? cardCategories : passwordCategories,
                 card && !cards ? "card entry" + std::string(where.empty() ? "" : ", ") + where : where);
    }
  }

  std::cout << "Weak passwords: " << Counted(health.weak.size(), "password entry", "password entries") << '\n';
  for (const WeakPassword& weak : health.weak) {
    // Bits are rounded as in the JSON output, so 27.6 bits reads as 2^28.
    const std::string why =
        weak.tooShort ? "shorter than " + std::to_string(kWeakPasswordLength) + " characters"
                      : "guessed in about 2^" + std::to_string(static_cast<int>(std::lround(weak.bits))) + " tries";
    PrintEntry(weak.entry, passwordCategories, why);
  }

  std::cout << "Old passwords: " << Counted(health.old.size(), "password entry", "password entries") << '\n';
  for (const OldPassword& old : health.old) {
    PrintEntry(old.entry, passwordCategories, "last accessed " + FormatDayNumber(old.lastAccessed));
  }

  const auto printExpiring = [&](const std::string& title, const std::vector<ExpiringEntry>& found) {
    std::cout << title << Counted(found.size(), "entry", "entries") << '\n';
    for (const ExpiringEntry& e : found) {
      // These lists can hold entries of both tables, which are numbered separately, so each line
      // names the kind of entry its number belongs to.
      const bool cards = e.entry.table == HealthTable::Cards;
      PrintEntry(
          e.entry, cards ? cardCategories : passwordCategories,
          std::string(cards ? "card entry" : "password entry") + ", expires " + FormatDayNumber(e.expires));
    }
  };
  printExpiring("Expired: ", health.expired);
  printExpiring("Expiring within " + std::to_string(kExpiringSoonDays) + " days: ", health.expiringSoon);
  // Findings do not affect the exit code: a vault with weak or expired entries still ends with 0.
  return kExitSuccess;
}

}  // namespace kelvane::cli

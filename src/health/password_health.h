#pragma once
// The health of a vault's passwords: passwords that several entries share, weak ones and old ones.
// The command line's analyze and the tray program's Password Health window show it.
//
// What is looked at:
// - Password entries: the Password field, for all three checks. An entry without a password
//   (one that keeps only an account or notes) has no password to be weak, shared or old: it is
//   in no group.
// - Card entries: the PIN, for sharing only, among the PINs: one PIN on several cards is the
//   reuse a thief of one card profits from. A PIN is short by nature, so the weak check would
//   name every card; card numbers are not chosen by their holder and are not compared at all.
// - Both tables: the Expires date, for the entries expired and those expiring soon.
// - Protected custom fields of either table: their values, for sharing only, among the passwords
//   (a secret kept as a custom field is often a password of another site). An entry counts once
//   in a group, however many of its secrets are in it.
// Sharing means the same bytes (letter case counts, as sites count it). Secrets are compared
// through a keyed hash whose random key lives for one analysis; none is logged or kept.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "storage/dataset.h"
#include "storage/secure_memory.h"

namespace kelvane {

// A password is weak below this many guesses (zxcvbn's estimate), or when it is shorter than
// kWeakPasswordLength characters.
inline constexpr double kWeakGuesses = 1e8;
inline constexpr std::size_t kWeakPasswordLength = 8;
// An entry expires soon when its Expires day is today or one of the next kExpiringSoonDays days.
inline constexpr std::int32_t kExpiringSoonDays = 14;

// An entry is expired once the day it expires is past (on that day itself it is not yet).
inline bool IsExpired(std::int32_t expires, std::int32_t today) { return expires < today; }

enum class HealthTable { Passwords, Cards };

// One entry a finding names.
struct HealthEntry {
  HealthTable table = HealthTable::Passwords;
  RowId row = kNoRow;  // its row in the table: valid while the row exists
  int position = 0;    // 0-based, in the order of the cursor read (kelvane-cli numbers it position + 1)
  std::string description;  // Windows-1252
  int category = 0;         // the entry's Category
  std::string customField;  // the protected custom field that holds the secret; empty: its password or PIN
};

// Two or more entries holding the same secret (passwords and protected custom field values, or card PINs).
struct SharedSecret {
  // The secrets compared: passwords (with protected custom fields) or PINs.
  HealthTable table = HealthTable::Passwords;
  // Password entries in position order, then card entries (in a password group only by a custom field).
  std::vector<HealthEntry> entries;
};

struct WeakPassword {
  HealthEntry entry;
  bool tooShort = false;  // shorter than kWeakPasswordLength
  double bits = 0;        // log2 of the estimated guesses
};

struct OldPassword {
  HealthEntry entry;
  std::int32_t lastAccessed = 0;  // day number (storage/day_number.h)
};

struct ExpiringEntry {
  HealthEntry entry;
  std::int32_t expires = 0;  // day number
};

struct PasswordHealth {
  std::vector<SharedSecret> reused;  // password groups first, then PIN groups; each by first position
  std::vector<WeakPassword> weak;    // in position order
  std::vector<OldPassword> old;      // in position order
  std::vector<ExpiringEntry> expired;       // password entries, then card entries, each in position order
  std::vector<ExpiringEntry> expiringSoon;  // likewise
};

// What the analysis reads of a vault, copied on the thread that owns the tables so that the
// analysis can run on another. The secrets are held in memory that is wiped when released.
class HealthInput {
 public:
  // The rows visible through the two cursors, in their order; a table that lacks a field the
  // analysis reads (a vault file may carry another structure) is looked at without it.
  HealthInput(const ClientDataSet& passwords, const ClientDataSet& cards);

  struct Item {
    HealthEntry entry;
    WipedBytes secret;  // the password, PIN or protected custom field value; empty when none
    HealthTable comparedAmong = HealthTable::Passwords;  // the secrets it is compared with
    std::int32_t lastAccessed = 0;  // day number; password entries only
    bool hasLastAccessed = false;
    std::int32_t expires = 0;  // day number
    bool hasExpires = false;
  };
  const std::vector<Item>& Items() const { return items_; }

 private:
  void Read(const ClientDataSet& table, HealthTable kind, const char* secretField);
  void ReadCustomFields(const ClientDataSet& table, HealthTable kind);

  std::vector<Item> items_;
};

// The findings on today (a day number): old means last accessed more than a year before today
// (an entry never accessed, or accessed on a later day, is not old); expired and expiring soon
// as IsExpired and kExpiringSoonDays say, for every entry with an Expires day, secret or not. The strength
// estimates take most of the time (a tenth of a millisecond or more each); when stop is requested the
// analysis returns early with its lists incomplete.
PasswordHealth AnalyzePasswordHealth(const HealthInput& input, std::int32_t today, const std::stop_token& stop = {});

// The day one calendar year before day, a day of the years 2 to 9999 (29 February goes to
// 28 February).
std::int32_t OneYearBefore(std::int32_t day);

}  // namespace kelvane

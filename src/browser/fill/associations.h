#pragma once
// The browsers the user paired with Kelvane for filling: each association's keys, name and the
// last message counter it used, and which entries the user allowed always for which site. Kept
// sealed through an AssociationKeeper, so that moving it into the vault later changes only the
// keeper. Qt-free.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::fill {

struct Association {
  std::string id;               // random, base64; names the association in every message
  std::string name;             // the user's name for it
  std::string browser;          // as the extension reported it: "Chromium", "Firefox"
  std::string profile;          // the browser profile's own description
  std::string extensionKey;     // the extension's X25519 public key (32 bytes)
  std::string kelvaneSecret;    // Kelvane's X25519 secret key for this association (32 bytes)
  std::string kelvaneKey;       // its public key
  std::uint64_t counter = 0;    // the highest message counter accepted; a message must exceed it
  std::int64_t approvedAt = 0;  // when the user approved it, in seconds since 1970; 0 when unknown
  std::int64_t lastUsedAt = 0;  // when it last sent an accepted message; 0 for never
};

// What the keeper keeps: the whole record, read and written at once (it is small).
struct AssociationRecord {
  std::vector<Association> associations;
  // (entry key, page origin) pairs the user allowed always.
  std::set<std::pair<std::string, std::string>> allowedAlways;
  // The key of the entry keys (32 bytes): entries are named by a keyed hash, never by content.
  std::string entryKeySecret;

  Association* Find(std::string_view id);
  // Removes the association; false when there was none with that id.
  bool Revoke(std::string_view id);
};

// Where the record lives. Read and Write throw kelvane::Exception with a message that names the
// place when it cannot be read or written.
class AssociationKeeper {
 public:
  virtual ~AssociationKeeper() = default;
  // Whether the keeper can open the sealed record now (the vault is open and not locked).
  virtual bool CanOpen() const = 0;
  // The ids of the associations, readable also while the vault is locked, so that only a paired
  // browser learns that it is locked.
  virtual std::vector<std::string> KnownIds() const = 0;
  // The record; an empty one when none is kept yet.
  virtual AssociationRecord Read() = 0;
  virtual void Write(const AssociationRecord& record) = 0;
  // Wipes whatever key the keeper holds (the vault was locked).
  virtual void Forget() = 0;
};

// The record's plain text (JSON) and back; Parse throws kelvane::Exception on a malformed text.
std::string SerializeRecord(const AssociationRecord& record);
AssociationRecord ParseRecord(std::string_view text);

}  // namespace kelvane::fill

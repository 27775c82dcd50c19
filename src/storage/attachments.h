#pragma once
// Files kept with an entry (format 2 only). An entry's "Attachments" value is a JSON array of
// references in the entry's order: {"name": "...", "size": N, "sha256": "<64 hex digits>"}. The
// bytes live once per content in the vault, as records of their own (kVaultRecordAttachment),
// found by their SHA-256: two entries holding the same file store it once.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/stream.h"

namespace kelvane {

// The whole vault, bytes of attachments included, is held in memory while open, and once more
// while it is read or saved: these keep that within what a desktop has to spare.
inline constexpr std::uint64_t kMaxAttachmentBytes = std::uint64_t{64} << 20;        // one file
inline constexpr std::uint64_t kMaxVaultAttachmentBytes = std::uint64_t{512} << 20;  // all of a vault's

// The SHA-256 at the start of an attachment's record.
inline constexpr std::size_t kAttachmentHashSize = 32;

// "64 MiB" for a figure in whole MiB, else "N bytes".
std::string ByteCountText(std::uint64_t bytes);

struct AttachmentRef {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits

  friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;
};

// Throws EConvertError naming name when it cannot name an attachment: empty, not UTF-8, with a
// '/' or a NUL in it.
void CheckAttachmentName(std::string_view name);
// An empty text is no attachments. Throws EConvertError naming what is wrong: not such an array,
// a name CheckAttachmentName refuses or given twice, a size past kMaxAttachmentBytes, a hash that
// is not 64 hex digits.
std::vector<AttachmentRef> ParseAttachmentRefs(std::string_view text);
// The text for refs; empty for none. Throws EConvertError as ParseAttachmentRefs does.
std::string FormatAttachmentRefs(const std::vector<AttachmentRef>& refs);

// The SHA-256 of bytes in lower-case hex.
std::string Sha256Hex(std::string_view bytes);

// The bytes of a vault's attachments by their SHA-256 (hex). They are secrets as a password is:
// overwritten when they go.
class AttachmentStore {
 public:
  AttachmentStore() = default;
  ~AttachmentStore() { Clear(); }
  AttachmentStore(const AttachmentStore&) = delete;
  AttachmentStore& operator=(const AttachmentStore&) = delete;

  // Keeps bytes (once per content) and returns their SHA-256.
  std::string Add(std::string bytes);
  // The bytes of sha256, null when the store lacks them.
  const std::string* Find(std::string_view sha256) const;
  bool Empty() const { return bytes_.empty(); }
  // Copies the bytes of other that this store lacks (a merge's other side).
  void AddMissingFrom(const AttachmentStore& other);
  // Overwrites and drops every file.
  void Clear() noexcept;
  // Takes the content of other, which is left empty; this store's own is overwritten first.
  void Replace(AttachmentStore& other) noexcept;

  // Reads the payload of a kVaultRecordAttachment record (32 bytes of hash, then the bytes).
  // Throws EDatabaseError when it is cut short, past kMaxAttachmentBytes, its bytes do not match
  // its hash, or the store holds them already.
  void ReadRecord(std::string_view payload);
  // Writes a record of each of sha256s, in their order. Throws EWriteError when the store lacks one.
  void WriteRecords(Stream& out, const std::set<std::string>& sha256s) const;

 private:
  std::map<std::string, std::string, std::less<>> bytes_;
};

}  // namespace kelvane

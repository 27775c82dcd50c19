/*
 * Turns an entry's attachment references to and from their JSON text, and holds the attached bytes
 * in a map keyed by their own SHA-256. The key Add returns is the one a reference carries, and
 * WriteRecords takes a set of such keys, so content shared by several references is written once.
 * ReadRecord takes back the same layout and hashes the bytes again before it stores them. Parsing
 * and formatting share CheckRefs, so a list refused in one direction is refused in the other.
 */
#include "storage/attachments.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/vault_records.h"

namespace kelvane {

namespace {

constexpr std::size_t kHashSize = kAttachmentHashSize;
// The hash buffers here are kHashSize long while crypto_hash_sha256 writes its own digest length
// into them, so the two must agree.
static_assert(kHashSize == crypto_hash_sha256_BYTES);

// Upper-case digits are refused: the store finds bytes by exact text and HexOf yields lower case,
// so such a hash would never be found.
bool IsHexHash(std::string_view text) {
  return text.size() == 2 * kHashSize && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string HexOf(const unsigned char* hash) {
  char hex[2 * kHashSize + 1];
  sodium_bin2hex(hex, sizeof hex, hash, kHashSize);
  return std::string(hex, 2 * kHashSize);
}

void CheckRefs(const std::vector<AttachmentRef>& refs) {
  for (std::size_t i = 0; i < refs.size(); ++i) {
    CheckAttachmentName(refs[i].name);
    if (refs[i].size > kMaxAttachmentBytes) {
      throw EConvertError("The attachment \"" + refs[i].name + "\" is " + ByteCountText(refs[i].size) +
                          ", more than the " + ByteCountText(kMaxAttachmentBytes) + " one attachment holds");
    }
    if (!IsHexHash(refs[i].sha256)) {
      throw EConvertError("The attachment \"" + refs[i].name +
                          "\" has a \"sha256\" that is not 64 hex digits");
    }
    // Each name is compared with the earlier ones byte by byte, so "a.txt" and "A.txt" may stand
    // together, as may two names with one hash.
    for (std::size_t j = 0; j < i; ++j) {
      if (refs[j].name == refs[i].name)
        throw EConvertError("The attachment \"" + refs[i].name + "\" is named twice");
    }
  }
}

}  // namespace

std::string ByteCountText(std::uint64_t bytes) {
  // 67108864 gives "64 MiB" and 1572864 stays "1572864 bytes"; 0 divides evenly too, hence its own
  // test.
  if (bytes != 0 && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void CheckAttachmentName(std::string_view name) {
  if (name.empty()) throw EConvertError("An attachment needs a name");
  if (!IsUtf8(name)) throw EConvertError("The name of an attachment is not valid UTF-8");
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    throw EConvertError("The attachment name \"" + std::string(name.substr(0, name.find('\0'))) +
                        "\" holds a '/' or a NUL, which no file name may");
  }
}

std::vector<AttachmentRef> ParseAttachmentRefs(std::string_view text) {
  std::vector<AttachmentRef> refs;
  if (text.empty()) return refs;
  // With exceptions off, broken JSON comes back as a discarded value, which is no array and so
  // meets the same error.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array()) throw EConvertError("The attachments are not a list");
  for (const nlohmann::json& item : parsed) {
    // An item that is no object gives end() for every key, so the test below covers it together
    // with a missing key, before anything is dereferenced.
    const auto field = [&](const char* key) { return item.is_object() ? item.find(key) : item.end(); };
    const auto name = field("name"), size = field("size"), sha256 = field("sha256");
    if (name == item.end() || size == item.end() || sha256 == item.end() || !name->is_string() ||
        !size->is_number_unsigned() || !sha256->is_string()) {
      throw EConvertError("An attachment needs a name, a size and a sha256");
    }
    refs.push_back({name->get<std::string>(), size->get<std::uint64_t>(), sha256->get<std::string>()});
  }
  CheckRefs(refs);
  return refs;
}

std::string FormatAttachmentRefs(const std::vector<AttachmentRef>& refs) {
  if (refs.empty()) return {};
  // Must come before dump, which throws the JSON library's own exception on a name that is not
  // UTF-8.
  CheckRefs(refs);
  nlohmann::json list = nlohmann::json::array();
  for (const AttachmentRef& ref : refs) {
    list.push_back({{"name", ref.name}, {"size", ref.size}, {"sha256", ref.sha256}});
  }
  return list.dump();
}

std::string Sha256Hex(std::string_view bytes) {
  EnsureSodium();
  unsigned char hash[kHashSize];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return HexOf(hash);
}

std::string AttachmentStore::Add(std::string bytes) {
  std::string sha256 = Sha256Hex(bytes);
  if (bytes_.find(sha256) == bytes_.end()) {
    bytes_.emplace(sha256, std::move(bytes));
  } else {
    // The same content is held already, so this second copy of a secret is overwritten before it
    // is freed.
    WipeText(bytes);
  }
  return sha256;
}

// The pointer outlasts later additions, since map nodes do not move; Clear and Replace end it.
const std::string* AttachmentStore::Find(std::string_view sha256) const {
  const auto found = bytes_.find(sha256);
  return found == bytes_.end() ? nullptr : &found->second;
}

void AttachmentStore::AddMissingFrom(const AttachmentStore& other) {
  for (const auto& [sha256, bytes] : other.bytes_) {
    if (bytes_.find(sha256) == bytes_.end()) bytes_.emplace(sha256, bytes);
  }
}

void AttachmentStore::Clear() noexcept {
  for (auto& entry : bytes_) WipeText(entry.second);
  bytes_.clear();
}

void AttachmentStore::Replace(AttachmentStore& other) noexcept {
  // Clearing first means the swap hands other an empty map instead of this store's old secrets.
  Clear();
  bytes_.swap(other.bytes_);
}

void AttachmentStore::ReadRecord(std::string_view payload) {
  // A payload of exactly 32 bytes passes: it is the record of an empty file.
  if (payload.size() < kHashSize) throw EDatabaseError("an attachment record is cut short");
  const std::string sha256 = HexOf(reinterpret_cast<const unsigned char*>(payload.data()));
  const std::string_view bytes = payload.substr(kHashSize);
  if (bytes.size() > kMaxAttachmentBytes) {
    throw EDatabaseError("an attachment holds " + ByteCountText(bytes.size()) + ", more than the " +
                         ByteCountText(kMaxAttachmentBytes) + " one attachment holds");
  }
  if (Sha256Hex(bytes) != sha256)
    throw EDatabaseError("the bytes of attachment " + sha256 + " do not match their hash");
  if (bytes_.find(sha256) != bytes_.end()) throw EDatabaseError("attachment " + sha256 + " is stored twice");
  bytes_.emplace(sha256, std::string(bytes));
}

void AttachmentStore::WriteRecords(Stream& out, const std::set<std::string>& sha256s) const {
  for (const std::string& sha256 : sha256s) {
    const std::string* bytes = Find(sha256);
    // Records of the keys before the missing one are already in out when this throws.
    if (!bytes) throw EWriteError("Cannot save attachment " + sha256 + ": its bytes are not in the vault");
    unsigned char header[kVaultRecordHeaderSize + kHashSize];
    // Counts the hash and the bytes but not the header: a 10-byte file gives 42, written low byte
    // first as 2A 00 00 00.
    const auto length = static_cast<std::uint32_t>(kHashSize + bytes->size());
    header[0] = static_cast<unsigned char>(kVaultRecordAttachment & 0xFF);
    header[1] = static_cast<unsigned char>(kVaultRecordAttachment >> 8);
    for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
    sodium_hex2bin(header + kVaultRecordHeaderSize, kHashSize, sha256.data(), sha256.size(), nullptr, nullptr,
                   nullptr);
    out.WriteBuffer(header, sizeof header);
    out.WriteBuffer(bytes->data(), bytes->size());
  }
}

}  // namespace kelvane

/*
 * Keeps a vault's unsaved changes in a protected file beside it and offers them again when the
 * vault is opened. RecoveryBytes writes the rows each table lost and gained since the file's
 * version, encrypted with the vault's key; RecoveryFileWrite puts such bytes on disk.
 * OfferRecovery decrypts them and hands the plaintext to RestoreRecovered, which checks all of it,
 * asks the user and applies the rows. Writer and reader must agree on the field order, on the
 * order of tables in FileOrder and on the removed rows coming before the added ones.
 */
#include "storage/recovery_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "storage/cipher.h"
#include "storage/errors.h"
#include "storage/sealed_vault.h"
#include "storage/secure_memory.h"
#include "storage/stream.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"
#include "storage/vault_records.h"

namespace kelvane {

namespace {

// 44 bytes in all. RestoreRecovered compares the size with this before it reads a field, so a
// shorter text is reported as no recovery file rather than as a damaged one.
constexpr std::size_t kRecoveryFixedSize = 16 + 4 + 8 + 8 + 8;  // magic, version, time, file size and hash

std::span<const std::uint8_t> BytesOfText(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lowest byte first, whatever the machine's own order: 258 in four bytes is 02 01 00 00.
// PlainReader::Integer reads it back.
void AppendInteger(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads the plaintext front to back; every shortfall is damage.
class PlainReader {
 public:
  // Keeps a view and a reference, not copies, so the plaintext and the file name must outlive the
  // reader.
  PlainReader(std::string_view bytes, const std::string& fileName) : bytes_(bytes), fileName_(fileName) {}
  std::uint64_t Integer(int bytes) {
    const std::string_view raw = Take(static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    // The cast to an unsigned byte prevents sign extension, which would set all higher bits for
    // bytes above 127.
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<std::uint8_t>(raw[i])} << (8 * i);
    return value;
  }
  std::string_view Take(std::size_t count) {
    // at_ never passes the size, so the subtraction cannot wrap, whereas adding a huge count from
    // a damaged file to at_ could.
    if (bytes_.size() - at_ < count) throw EReadError(fileName_ + " is damaged: it ends too early");
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  const std::string& fileName_;
};

// Rows compared without their UUID (skip), which a vault read from an older format gets anew at
// each reading.
std::size_t HashRow(const Row& row, int skip) {
  std::size_t h = row.size();
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (static_cast<int>(c) == skip) continue;
    const FieldValue& value = row[c];
    // A null hashes like the integer -1. That costs no more than a collision, because
    // RowPointerEqual compares the values themselves.
    const std::size_t v = value.IsText() ? std::hash<std::string_view>()(value.AsText())
                                         : std::hash<std::int64_t>()(value.IsNull() ? -1 : value.AsInteger()) * 31;
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

// Hashes the row pointed to, not the pointer, so equal rows in different places meet. It must be
// given the same skip as RowPointerEqual, or equal rows could hash differently and be missed.
struct RowPointerHash {
  int skip = -1;
  std::size_t operator()(const Row* row) const { return HashRow(*row, skip); }
};
struct RowPointerEqual {
  int skip = -1;
  bool operator()(const Row* a, const Row* b) const {
    if (a->size() != b->size()) return false;
    for (std::size_t c = 0; c < a->size(); ++c) {
      if (static_cast<int>(c) != skip && !((*a)[c] == (*b)[c])) return false;
    }
    return true;
  }
};

// The tables in the order of a vault file.
std::array<LocalDataSet*, 4> FileOrder(VaultDocument& vault) {
  // The index into this array also selects the layouts, row sets and changes everywhere below.
  // Another order would read existing recovery files into the wrong tables.
  return {&vault.passwordCategories, &vault.passwordEntries, &vault.cardEntries, &vault.cardCategories};
}

// The key of a row for counting changes: a category's ID, an entry's name.
const FieldValue* KeyOf(const ClientDataSet& table, const Row& row) {
  // A table with a Parent field is taken for a category table. Null comes back when the key field
  // is missing or the row is too short to hold it.
  const DataField* key = table.FindField(table.FindField("Parent") ? "ID" : "Description");
  return key && static_cast<std::size_t>(key->Index()) < row.size() ? &row[key->Index()] : nullptr;
}

// Counts as the merge does: a removed and an added row with the same key are one change.
void CountChanges(const ClientDataSet& table, const std::vector<Row>& removed, const std::vector<Row>& added,
                  RecoverySummary& summary) {
  // Pairs rows by key. If Mail and Bank were removed and Mail and Shop added, the summary gains
  // one changed, one added and one deleted.
  std::vector<const FieldValue*> removedKeys;
  removedKeys.reserve(removed.size());
  for (const Row& row : removed) removedKeys.push_back(KeyOf(table, row));
  for (const Row& row : added) {
    const FieldValue* key = KeyOf(table, row);
    const auto match = std::find_if(removedKeys.begin(), removedKeys.end(),
                                    [&](const FieldValue* k) { return k && key && *k == *key; });
    if (match != removedKeys.end()) {
      // Each removed row can be paired once, so two added entries of the same name need two
      // removed ones to count as changes.
      removedKeys.erase(match);
      ++summary.changed;
    } else {
      ++summary.added;
    }
  }
  summary.deleted += static_cast<int>(removedKeys.size());
}

// An edited row appears in both lists: its old version in removed, its new one in added.
struct TableChanges {
  std::vector<Row> removed;
  std::vector<Row> added;
};

// One set of rows of the four tables (the old ones, or the new ones), as format-2 records: texts
// whole, whatever the vault's save format can hold.
std::array<std::vector<Row>, 4> ReadRowSet(PlainReader& reader, const std::array<LocalDataSet*, 4>& tables,
                                           const std::string& fileName) {
  // The length in front tells where this set's records end, because the second set follows
  // directly after the first.
  const auto size = static_cast<std::size_t>(reader.Integer(4));
  const std::string_view records = reader.Take(size);
  std::array<const FieldDefs*, 4> layouts{};
  // The records are read with the field layouts of the open vault's own tables.
  for (std::size_t t = 0; t < tables.size(); ++t) layouts[t] = &tables[t]->RowFields();
  ReadRecords read = ReadVaultRecords(records, layouts);
  if (!read.keptRecords.empty())
    throw EReadError(fileName + " is damaged: it holds records of an unknown kind");
  // Copies that own their texts: the rows read point into the arenas of read, which go here.
  std::array<std::vector<Row>, 4> rows;
  for (std::size_t t = 0; t < rows.size(); ++t) rows[t].assign(read.rows[t].begin(), read.rows[t].end());
  return rows;
}

// Counterpart of ReadRowSet. The records are first written to a stream of their own, since their
// length must stand in front of them, and that extra copy is wiped afterwards.
void AppendRowSet(std::string& plain, const std::array<LocalDataSet*, 4>& tables,
                  const std::array<std::vector<const Row*>, 4>& rows) {
  std::array<RecordTable, 4> set;
  for (std::size_t t = 0; t < tables.size(); ++t) set[t] = RecordTable{&tables[t]->RowFields(), rows[t]};
  MemoryStream records;
  WriteVaultRecords(records, set, {});
  std::string bytes = records.TakeBytes();
  AppendInteger(plain, bytes.size(), 4);
  plain.append(bytes);
  WipeText(bytes);
}

// Moves a recovery file that cannot be read out of the way of the next one, and says where it went.
std::string KeptAside(const std::string& recoveryName) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  // Counts on the name ending in the suffix, as RecoveryFileName builds it. The time goes in
  // before the suffix, so the new name no longer matches the one looked for at the next open.
  const std::string stem = recoveryName.substr(0, recoveryName.size() - kRecoverySuffix.size());
  const std::string aside = stem + ".unread-" + stamp + std::string(kRecoverySuffix);
  if (::rename(recoveryName.c_str(), aside.c_str()) != 0) return "The file is kept.";
  return "The file is kept as \"" + aside + "\".";
}

}  // namespace

// The file lies in the vault's folder under a name with a leading dot: "/data/home.vault" gives
// "/data/.home.vault" and the suffix. Without a slash the folder part is empty.
std::string RecoveryFileName(const std::string& vaultRealName) {
  const auto slash = vaultRealName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : vaultRealName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? vaultRealName : vaultRealName.substr(slash + 1);
  return folder + "." + name + std::string(kRecoverySuffix);
}

// Writes to the temporary file, looping because write may take fewer bytes than asked. An
// interrupted call is repeated; another error throws.
RecoveryFileWrite::RecoveryFileWrite(const std::string& fileName, std::string_view bytes) : temp_(fileName) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(temp_.Descriptor(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  // On disk before Commit, which then only renames: a caller may hold a lock around that.
  if (::fdatasync(temp_.Descriptor()) != 0) {
    throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(errno));
  }
}

void RemoveRecoveryFile(const std::string& fileName) {
  // A file that is already gone counts as removed.
  if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) {
    throw EFCreateError("Cannot remove file \"" + fileName + "\". " + std::strerror(errno));
  }
}

std::string VaultDocument::RecoveryFile() const {
  // An untitled vault has no place on disk, so the empty name stands for no recovery file.
  if (fileName_ == kUntitled) return {};
  // The real name comes first because OfferRecovery looks under that one.
  return RecoveryFileName(diskVersion_ ? diskVersion_->realName : fileName_);
}

std::string VaultDocument::RecoveryBytes() {
  std::string plain;
  plain.append(kRecoveryMagic);
  // One version byte and three zeros fill the four bytes of the version field; the reader refuses
  // the file if any of the three is not zero.
  plain.push_back(static_cast<char>(kRecoveryFormatVersion));
  plain.append(3, '\0');
  AppendInteger(plain, static_cast<std::uint64_t>(std::time(nullptr)), 8);
  // Size and hash identify the vault file the changes were made against; both are zero when there
  // is no version on disk.
  AppendInteger(plain, diskVersion_ ? diskVersion_->version.size : 0, 8);
  AppendInteger(plain, diskVersion_ ? diskVersion_->version.hash : 0, 8);
  const std::array<LocalDataSet*, 4> tables = FileOrder(*this);
  std::array<std::vector<const Row*>, 4> removed, added;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (const RowStore::RowChange& change : tables[t]->LoggedRowChanges()) {
      // A new row has no before and a deleted one no now; an edited row has both and goes into
      // both sets.
      if (change.before) removed[t].push_back(change.before);
      if (change.now) added[t].push_back(change.now);
    }
  }
  AppendRowSet(plain, tables, removed);
  AppendRowSet(plain, tables, added);
  std::string protectedBytes;
  // The protection follows the format the vault would be saved in. OfferRecovery goes by the bytes
  // instead, so it can read the file after the save format has changed.
  if (SaveFormat() != VaultFormat::Compatible) {
    MemoryStream target;
    SealVault(BytesOfText(plain),
              SealingKey(SaveFormat() == VaultFormat::Format2 ? kFormat2Version : kSealedFormatVersion),
              target);
    protectedBytes = target.Bytes();
  } else {
    const VaultKeyBytes key = VaultKey();
    CipherContext cipher;
    InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), cipher);
    protectedBytes = plain;
    CipherBytes(cipher, protectedBytes.data(), static_cast<std::ptrdiff_t>(protectedBytes.size()));
  }
  WipeText(plain);
  return protectedBytes;
}

void VaultDocument::OfferRecovery() {
  // Without a prompt (a version read only to be merged) nobody is there to be asked.
  if (!diskVersion_ || !recoveryPrompt_) return;
  const std::string recoveryName = RecoveryFileName(diskVersion_->realName);
  std::ifstream in(recoveryName, std::ios::binary);
  // No recovery file is the usual case and passes silently, as does one that cannot be opened.
  if (!in) return;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string plain;
  try {
    if (IsSealedVault(BytesOfText(bytes))) {
      // Sealed with the vault's key: the one kept from the open when the salt and parameters are
      // the same, else derived from the master password with the file's own.
      const SealedHeader header = ReadSealedHeader(BytesOfText(bytes), recoveryName);
      // Declared outside the choice below so that a key derived there lives until the file is
      // opened; key may point into it.
      std::optional<SealedVaultKey> derived;
      const SealedVaultKey* key =
          sealedKey_ && sealedKey_->Salt() == header.salt && sealedKey_->Kdf() == header.kdf
              ? &*sealedKey_
              : &derived.emplace(
                    SealedVaultKey::Derive(masterPassword_, header.kdf, header.salt, header.version));
      const WipedBytes opened = OpenSealedVault(BytesOfText(bytes), *key, recoveryName);
      plain.assign(reinterpret_cast<const char*>(opened.data()), opened.size());
    } else {
      // The same cipher call serves both directions. A wrong key gives no error here but a text
      // without the magic, which RestoreRecovered refuses.
      const VaultKeyBytes key = VaultKey();
      CipherContext cipher;
      InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), cipher);
      plain = bytes;
      CipherBytes(cipher, plain.data(), static_cast<std::ptrdiff_t>(plain.size()));
    }
    // If this throws, the handlers below try to rename the file instead of deleting it, so its
    // content is kept.
    RestoreRecovered(plain, recoveryName);
  } catch (const EInvalidPassword&) {
    WipeText(plain);
    recoveryPrompt_->RecoveryUnreadable("The unsaved changes in \"" + recoveryName +
                                        "\" cannot be read: they were sealed with another master password, or the file is "
                                        "damaged. " + KeptAside(recoveryName));
  } catch (const std::exception& failure) {
    WipeText(plain);
    recoveryPrompt_->RecoveryUnreadable(std::string(failure.what()) + " " + KeptAside(recoveryName));
  }
  WipeText(plain);
}

// Needs diskVersion_ and recoveryPrompt_ to be set, which OfferRecovery has checked. Everything is
// read and counted before the question, so a damaged file is refused before any table is touched.
void VaultDocument::RestoreRecovered(std::string_view plaintext, const std::string& recoveryName) {
  PlainReader reader(plaintext, recoveryName);
  if (plaintext.size() < kRecoveryFixedSize || reader.Take(kRecoveryMagic.size()) != kRecoveryMagic) {
    throw EReadError(recoveryName + " is not a Kelvane recovery file.");
  }
  const auto version = reader.Integer(1);
  if (version != kRecoveryFormatVersion || reader.Integer(3) != 0) {
    throw EReadError(recoveryName + " is a recovery file of version " + std::to_string(version) +
                     ", which this program does not read.");
  }
  RecoverySummary summary;
  summary.vaultName = fileName_;
  summary.recoveryName = recoveryName;
  summary.recordedAt = static_cast<std::int64_t>(reader.Integer(8));
  const std::uint64_t baseSize = reader.Integer(8);
  const std::uint64_t baseHash = reader.Integer(8);
  // This is just told to the user. Restoring also works on a changed vault, because rows are
  // matched by content and not by position.
  summary.vaultChangedSince = baseSize != diskVersion_->version.size || baseHash != diskVersion_->version.hash;
  std::array<TableChanges, 4> changes;
  const std::array<LocalDataSet*, 4> tables = FileOrder(*this);
  std::array<std::vector<Row>, 4> removed = ReadRowSet(reader, tables, recoveryName);
  std::array<std::vector<Row>, 4> added = ReadRowSet(reader, tables, recoveryName);
  if (!reader.AtEnd()) throw EReadError(recoveryName + " is damaged: bytes follow its new rows");
  for (std::size_t t = 0; t < tables.size(); ++t) {
    changes[t].removed = std::move(removed[t]);
    changes[t].added = std::move(added[t]);
    CountChanges(*tables[t], changes[t].removed, changes[t].added, summary);
  }

  const RecoveryChoice choice = recoveryPrompt_->OfferRecovery(summary);
  // Leaves the file in place, so it is offered again at the next open.
  if (choice == RecoveryChoice::Keep) return;
  if (choice == RecoveryChoice::Restore) {
    for (std::size_t t = 0; t < tables.size(); ++t) {
      // Each old version takes out one equal row the file still holds; a new version the file
      // holds already (another program made the same change, or saved it) counts once.
      const std::vector<const Row*> rows = tables[t]->NaturalRows();
      const DataField* uuid = tables[t]->FindField("UUID");
      const int skip = uuid ? uuid->Index() : -1;
      // Holds the rows of the file not yet matched, with their positions. Say it has A and B, and
      // A was edited to C: A's position is removed and C added. If it already has C and B, A is
      // not found, C is, and nothing changes.
      std::unordered_multimap<const Row*, std::size_t, RowPointerHash, RowPointerEqual> unmatched(
          rows.size(), RowPointerHash{skip}, RowPointerEqual{skip});
      for (std::size_t p = 0; p < rows.size(); ++p) unmatched.emplace(rows[p], p);
      std::vector<std::size_t> removedPositions;
      for (const Row& old : changes[t].removed) {
        const auto found = unmatched.find(&old);
        if (found == unmatched.end()) continue;
        removedPositions.push_back(found->second);
        // Takes out one row per match, so of two identical rows a single removal deletes just one.
        unmatched.erase(found);
      }
      std::vector<Row> added;
      for (Row& row : changes[t].added) {
        const auto present = unmatched.find(&row);
        if (present != unmatched.end()) {
          unmatched.erase(present);
          continue;
        }
        added.push_back(std::move(row));
      }
      if (removedPositions.empty() && added.empty()) continue;
      // They were found in the order of the recorded changes; sorting passes them on in ascending
      // order.
      std::sort(removedPositions.begin(), removedPositions.end());
      // The table changes only now, after both lists are complete, because the positions and the
      // map's row pointers refer to the rows as they were taken above.
      tables[t]->ApplyRowChanges(removedPositions, std::move(added));
    }
    if (window_) {
      // Can be false even after a restore, when the file already held all the changes.
      window_->SetSaveEnabled(IsModified());
      window_->RebuildCategoryTree();
    }
    // Written again by the listener with what the vault holds now; until then the old one stays.
    if (IsModified()) return;
  }
  // Reached when the user chose neither to keep nor to restore, or when restoring left nothing
  // unsaved.
  RemoveRecoveryFile(recoveryName);
}

}  // namespace kelvane

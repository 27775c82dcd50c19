#include "storage/vault_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "storage/attachments.h"
#include "storage/cipher.h"
#include "storage/cipher_file_stream.h"
#include "storage/copy_records.h"
#include "storage/errors.h"
#include "storage/file_stream.h"
#include "storage/row_uuid.h"
#include "storage/safe_file.h"
#include "storage/sealed_vault.h"
#include "storage/secure_memory.h"
#include "storage/table_packet.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"
#include "storage/vault_lock.h"
#include "storage/vault_records.h"
#include "storage/vault_side_file.h"
#include "storage/vault_tables.h"

namespace kelvane {

PasswordSlot MakePasswordSlot(std::string_view password) {
  PasswordSlot slot{};
  std::size_t unencodable = 0;
  std::string bytes = Utf8ToCp1252Escaped(password, unencodable).value_or(std::string());
  const std::size_t length = std::min(bytes.size(), kMaxMasterPasswordLength);
  slot[0] = static_cast<std::uint8_t>(length);
  std::memcpy(slot.data() + 1, bytes.data(), length);
  WipeText(bytes);
  return slot;
}

std::string PasswordFromSlot(const PasswordSlot& slot) {
  const std::size_t length = std::min<std::size_t>(slot[0], kMaxMasterPasswordLength);
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(slot.data()) + 1, length));
}

void WriteTables(Stream& stream, LocalDataSet& passwordCategories, LocalDataSet& passwordEntries,
                 LocalDataSet& cardEntries, LocalDataSet& cardCategories) {
  // The older formats hold no format-2 field; OldFormatLosses says what that loses.
  passwordCategories.WriteTable(
      stream, OldFormatFieldCount(VaultTable::PasswordCategories, passwordCategories.StoreFields()));
  passwordEntries.WriteTable(stream,
                             OldFormatFieldCount(VaultTable::PasswordEntries, passwordEntries.StoreFields()));
  cardEntries.WriteTable(stream, OldFormatFieldCount(VaultTable::CardEntries, cardEntries.StoreFields()));
  cardCategories.WriteTable(stream,
                            OldFormatFieldCount(VaultTable::CardCategories, cardCategories.StoreFields()));
}

void WriteVault(Stream& stream, std::string_view masterPassword, LocalDataSet& passwordCategories,
                LocalDataSet& passwordEntries, LocalDataSet& cardEntries, LocalDataSet& cardCategories) {
  const std::uint8_t placeholder[kLengthFieldSize] = {};
  stream.WriteBuffer(placeholder, sizeof placeholder);
  const PasswordSlot slot = MakePasswordSlot(masterPassword);
  stream.WriteBuffer(slot.data(), slot.size());
  WriteTables(stream, passwordCategories, passwordEntries, cardEntries, cardCategories);
  // The keystream runs on across the seek, so the length field is enciphered with the keystream
  // bytes that follow the file's last byte. Readers skip it.
  const auto length = static_cast<std::uint32_t>(stream.Position());
  stream.Seek(0, SeekOrigin::Begin);
  const std::uint8_t lengthBytes[kLengthFieldSize] = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  stream.WriteBuffer(lengthBytes, sizeof lengthBytes);
}

std::string ExtractFileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WrongPasswordMessage(std::string_view fileName) {
  return "The master password you supplied was incorrect.\rThe requested file \"" + ExtractFileName(fileName) +
         "\"\rwas not loaded and an a new file is being created.";
}

namespace {

// A vault file's bytes and what the file was when read: a compatible file deciphered, a sealed
// one as it is (its password is needed first).
struct FileBytes {
  std::string bytes;
  VaultFormat format = VaultFormat::Compatible;
  FileVersion version;
};

// Reads a whole vault file, deciphering a compatible one. A file that is not there is
// EFileNotFound; one that is there but cannot be read says why. What is
// plainly no vault (a device, a compatible file whose first table does not start like a table)
// is refused before the rest of it is read.
FileBytes ReadVaultFile(const std::string& name, const VaultKeyBytes& key) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const std::string failure = "Cannot open file \"" + name + "\". " + std::strerror(error);
    if (error == ENOENT || error == ENOTDIR) throw EFileNotFound(failure);
    throw EFOpenError(failure);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) throw EFOpenError("Cannot read file \"" + name + "\". " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw EFOpenError("Cannot open file \"" + name + "\". " + std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) throw EFOpenError(name + " is not a Kelvane vault");

  FileBytes file;
  std::string& bytes = file.bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // A compatible file was enciphered in one pass from its start; so it is deciphered, as it
  // arrives, once its first bytes have told the formats apart.
  CipherContext cipher;
  InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), cipher);
  ContentHasher hasher;
  constexpr std::size_t kFirstPacket = kLengthFieldSize + kPasswordSlotSize + 4;
  std::optional<VaultFormat> format;
  bool startChecked = false;
  char buffer[64 * 1024];
  for (bool atEnd = false; !atEnd;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError("Cannot read file \"" + name + "\". " + std::strerror(errno));
    atEnd = n == 0;
    const std::size_t deciphered = format == VaultFormat::Compatible ? bytes.size() : 0;
    hasher.Add(std::span(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n)));
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (!format && (bytes.size() >= kSealedMagicSize || atEnd)) {
      format = IsSealedVault(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                   ? VaultFormat::Sealed
                   : VaultFormat::Compatible;
    }
    if (format != VaultFormat::Compatible) continue;
    CipherBytes(cipher, bytes.data() + deciphered, static_cast<std::ptrdiff_t>(bytes.size() - deciphered));
    if (!startChecked && bytes.size() >= kFirstPacket + 4) {
      startChecked = true;
      const auto* packet = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kFirstPacket;
      if (!StartsWithPacketMagic(std::span(packet, 4))) throw EFOpenError(name + " is not a Kelvane vault");
    }
  }
  file.format = format.value_or(VaultFormat::Compatible);
  file.version = {bytes.size(), static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                  hasher.Value()};
  return file;
}

// The four packets of a vault file, in file order, parsed for the tables they go to.
struct ParsedTables {
  ClientDataSet::ParsedPacket passwordCategories, passwordEntries, cardEntries, cardCategories;
};

constexpr const char* kTableNames[] = {"password categories", "password entries", "card entries", "card categories"};
constexpr VaultTable kFileTables[] = {VaultTable::PasswordCategories, VaultTable::PasswordEntries,
                                      VaultTable::CardEntries, VaultTable::CardCategories};

// Parses the tables of plain from offset at on (behind the slot of a compatible file, from the
// start of a sealed file's plaintext, which must end with them). Nothing is changed: a file that
// fails is refused while the vault stays as it was. A compatible file whose first table does not
// parse is no vault at all (a text, random bytes, another key's noise); a later failure, and any
// of a sealed file (whose bytes passed their integrity check), is damage.
ParsedTables ParseTables(const std::string& name, std::string_view plain, std::size_t at, VaultFormat format,
                         VaultDocument& vault) {
  ClientDataSet* const targets[] = {&vault.passwordCategories, &vault.passwordEntries, &vault.cardsBeingRead,
                                    &vault.cardCategories};
  ParsedTables parsed;
  ClientDataSet::ParsedPacket* const packets[] = {&parsed.passwordCategories, &parsed.passwordEntries,
                                                   &parsed.cardEntries, &parsed.cardCategories};
  for (int t = 0; t < 4; ++t) {
    const auto fail = [&](const std::string& why) -> EFOpenError {
      if (t == 0 && format == VaultFormat::Compatible) return EFOpenError(name + " is not a Kelvane vault");
      return EFOpenError(name + " is damaged: " + why);
    };
    if (plain.size() < at + 4) throw fail(std::string("the file ends before its ") + kTableNames[t]);
    const auto* sizeBytes = reinterpret_cast<const std::uint8_t*>(plain.data() + at);
    const std::size_t size = std::size_t{sizeBytes[0]} | std::size_t{sizeBytes[1]} << 8 |
                             std::size_t{sizeBytes[2]} << 16 | std::size_t{sizeBytes[3]} << 24;
    at += 4;
    if (size == 0) throw fail(std::string("the size of its ") + kTableNames[t] + " is 0");
    if (plain.size() - at < size) throw fail(std::string("the file ends inside its ") + kTableNames[t]);
    try {
      FieldDefs fields;
      std::vector<Row> rows;
      TextArena texts;
      ReadTablePacket(std::span(reinterpret_cast<const std::uint8_t*>(plain.data() + at), size), fields, rows,
                      texts);
      AddMissingFormat2Fields(kFileTables[t], fields, rows);
      GiveMissingUuids(fields, rows);  // the older formats hold none: each reading makes them anew
      *packets[t] = targets[t]->ParseRows(std::move(fields), std::move(rows), std::move(texts));
    } catch (const EDatabaseError& e) {
      throw fail(std::string(kTableNames[t]) + ": " + e.what());
    }
    at += size;
  }
  // A sealed plaintext passed its integrity check, so what follows its tables was written with
  // them; a save would drop it. (A compatible file is read as the old program reads it.)
  if (format == VaultFormat::Sealed && at != plain.size()) {
    throw EFOpenError(name + " is damaged: " + std::to_string(plain.size() - at) +
                      (plain.size() - at == 1 ? " byte follows" : " bytes follow") + " its card categories");
  }
  return parsed;
}

// Throws EDatabaseError naming the entry when a row of entries (in layout) holds an attachment
// whose bytes store lacks. The file's records passed their integrity check, so such a file was
// written wrong; it is refused rather than opened with entries that name files it does not have.
void CheckAttachmentsStored(const FieldDefs& layout, const std::vector<Row>& rows,
                            const AttachmentStore& store, const char* noun) {
  std::optional<std::size_t> attachments, description;
  for (std::size_t f = 0; f < layout.size(); ++f) {
    if (SameFieldName(layout[f].name, "Attachments")) attachments = f;
    if (SameFieldName(layout[f].name, "Description")) description = f;
  }
  if (!attachments) return;
  for (const Row& row : rows) {
    const std::string entry = std::string(noun) + " \"" +
                              (description ? std::string(row[*description].AsText()) : std::string()) + "\"";
    std::vector<AttachmentRef> refs;
    try {
      refs = ParseAttachmentRefs(row[*attachments].AsText());
    } catch (const EConvertError& e) {
      throw EDatabaseError(entry + ": " + e.what());
    }
    for (const AttachmentRef& ref : refs) {
      const std::string* bytes = store.Find(ref.sha256);
      if (!bytes || bytes->size() != ref.size) {
        throw EDatabaseError(entry + " has the attachment \"" + ref.name +
                             "\", whose bytes are not in the file");
      }
    }
  }
}

// The rows of a format-2 plaintext, in the layouts of the vault's tables, as parsed packets, and
// the bytes of its attachments.
ParsedTables ParseRecords(const std::string& name, std::string_view plain, VaultDocument& vault,
                          std::string& kept, AttachmentStore& attachments) {
  LocalDataSet* const targets[] = {&vault.passwordCategories, &vault.passwordEntries, &vault.cardEntries,
                                   &vault.cardCategories};
  std::array<FieldDefs, 4> layouts;
  for (int t = 0; t < 4; ++t) {
    const FieldItemList& items = targets[t]->FieldItems();
    for (int f = 0; f < items.Count(); ++f) {
      layouts[t].push_back(FieldDef{items[f].Name, items[f].FieldType, items[f].Size, items[f].Required});
    }
  }
  try {
    ReadRecords read = ReadVaultRecords(plain, {&layouts[0], &layouts[1], &layouts[2], &layouts[3]});
    std::uint64_t attachedBytes = 0;
    for (const std::string_view payload : read.attachments) {
      attachments.ReadRecord(payload);
      attachedBytes += payload.size() - kAttachmentHashSize;
    }
    if (attachedBytes > kMaxVaultAttachmentBytes) {
      throw EDatabaseError("its attachments hold " + ByteCountText(attachedBytes) + ", more than the " +
                           ByteCountText(kMaxVaultAttachmentBytes) + " a vault holds");
    }
    CheckAttachmentsStored(layouts[1], read.rows[1], attachments, "password entry");
    CheckAttachmentsStored(layouts[2], read.rows[2], attachments, "card entry");
    ParsedTables parsed;
    ClientDataSet::ParsedPacket* const packets[] = {&parsed.passwordCategories, &parsed.passwordEntries,
                                                    &parsed.cardEntries, &parsed.cardCategories};
    for (int t = 0; t < 4; ++t) {
      GiveMissingUuids(layouts[t], read.rows[t]);
      *packets[t] = targets[t]->ParseRows(layouts[t], std::move(read.rows[t]), std::move(read.texts[t]));
    }
    kept = std::move(read.keptRecords);
    return parsed;
  } catch (const EDatabaseError& e) {
    throw EFOpenError(name + " is damaged: " + e.what());
  }
}

}  // namespace

namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The header of a sealed file, checked before any password is asked or key derived.
SealedHeader CheckSealedHeader(const std::string& name, std::string_view bytes) {
  try {
    return ReadSealedHeader(BytesOf(bytes), name);
  } catch (const EReadError& refused) {
    throw EFOpenError(refused.what());
  }
}

// What saves of the vault realName left when they were killed, removed while no save runs. A
// backup is left alone: it is opened to look at or to recover from, and its temporary files
// belong to saves of its vault, which hold that vault's lock, not the backup's.
void RemoveStaleTempFilesOf(const std::string& realName) {
  if (BackupName(realName) == realName) return;
  if (std::optional<VaultLock> lock = VaultLock::TryLock(realName)) lock->RemoveStaleTempFiles();
}

}  // namespace

void VaultDocument::CheckVaultFile(const std::string& name) {
  const FileBytes file = ReadVaultFile(name, VaultKey());
  // A sealed file's tables are known only with its password: its header is what can be checked.
  if (file.format == VaultFormat::Sealed) {
    CheckSealedHeader(name, file.bytes);
  } else {
    ParseTables(name, file.bytes, kLengthFieldSize + kPasswordSlotSize, file.format, *this);
  }
}

void VaultDocument::OpenFile(const std::string& name) { ReadFile(name, false); }

void VaultDocument::ReadFile(const std::string& name, bool keepOnRefusal) {
  const VaultKeyBytes key = VaultKey();
  FileBytes file = ReadVaultFile(name, key);
  std::string realName;
  try {
    realName = ResolveLinks(name);
  } catch (const EFCreateError& refused) {
    throw EFOpenError(refused.what());  // another user's link: this vault is not to be used either
  }
  std::optional<ParsedTables> tables;
  std::string password;
  std::optional<SealedVaultKey> sealedKey;
  std::string keptRecords;
  AttachmentStore attachments;
  bool typed = false;
  if (file.format == VaultFormat::Compatible) {
    // The length field (enciphered out of step) is never used; the slot cannot be judged on its
    // own, so the tables must parse before anyone is asked for a password.
    tables = ParseTables(name, file.bytes, kLengthFieldSize + kPasswordSlotSize, file.format, *this);
    PasswordSlot slot;
    std::memcpy(slot.data(), file.bytes.data() + kLengthFieldSize, slot.size());
    password = PasswordFromSlot(slot);
    WipeMemory(slot.data(), slot.size());
    WipeText(file.bytes);  // parsed: the plain bytes are not needed any more
    RemoveStaleTempFilesOf(realName);
    if (!password.empty()) {
      promptFileName_ = name;
      try {
        typed = passwordDlg_ != nullptr && passwordDlg_->Execute(password, name);
      } catch (const EInvalidPassword&) {
        if (keepOnRefusal) throw;
        NewVault();
        if (messages_) messages_->ShowError(WrongPasswordMessage(name));
        return;
      }
      if (!typed) throw EPasswordCancelled();
    }
  } else {
    const SealedHeader header = CheckSealedHeader(name, file.bytes);
    if (header.version == kFormat2Version) file.format = VaultFormat::Format2;
    RemoveStaleTempFilesOf(realName);
    // Each try derives a key and opens the file: a failing first chunk is a wrong password (or a
    // damaged start, which looks the same); any later failure is damage, whatever was typed.
    std::optional<WipedBytes> plaintext;
    std::optional<EFOpenError> damage;
    const auto opens = [&](std::string_view typedPassword) {
      try {
        OpenedSealedVault opened = OpenSealedVaultWithPassword(BytesOf(file.bytes), typedPassword, name);
        plaintext = std::move(opened.plaintext);
        sealedKey.emplace(std::move(opened.key));
        password.assign(typedPassword);
        return true;
      } catch (const EInvalidPassword&) {
        return false;
      } catch (const std::exception& failure) {
        damage.emplace(failure.what());
        return true;  // no other password can mend it
      }
    };
    promptFileName_ = name;
    // A format-2 vault without a master password opens with none, asking nothing. Only a file
    // with the parameters of one is tried so: any other try costs a password vault's derivation.
    typed = file.format == VaultFormat::Format2 && header.kdf == kNoPasswordKdf && opens("");
    if (!typed) {
      try {
        typed = passwordDlg_ != nullptr && passwordDlg_->ExecuteWithCheck(opens, name);
      } catch (const EInvalidPassword&) {
        if (keepOnRefusal) throw;
        NewVault();
        if (messages_) messages_->ShowError(kInvalidPasswordOrDamaged);
        return;
      }
    }
    if (damage) throw *damage;
    if (!typed || !plaintext) throw EPasswordCancelled();
    std::string().swap(file.bytes);
    const std::string_view plain(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
    if (file.format == VaultFormat::Format2) {
      tables = ParseRecords(name, plain, *this, keptRecords, attachments);
    } else {
      tables = ParseTables(name, plain, 0, file.format, *this);
    }
  }

  if (!password.empty()) {
    SetMasterPassword(std::move(password));
    Lock();
  } else {
    SetMasterPassword({});
  }

  try {
    // A sort order of the old tables could name a field the file's tables lack.
    for (LocalDataSet* items : {&passwordEntries, &cardEntries}) {
      items->SetIndexName("");
      items->IndexDefs().Clear();
    }
    passwordCategories.LoadParsed(std::move(tables->passwordCategories));
    passwordCategories.MergeChangeLog();
    passwordEntries.LoadParsed(std::move(tables->passwordEntries));
    passwordEntries.MergeChangeLog();
    // The card table keeps its own layout and takes every field of the file's that it knows.
    cardsBeingRead.LoadParsed(std::move(tables->cardEntries));
    CopyRecordsByName(cardsBeingRead, cardEntries);
    cardEntries.MergeChangeLog();
    cardsBeingRead.Close();
    cardCategories.LoadParsed(std::move(tables->cardCategories));
    cardCategories.MergeChangeLog();
    fileName_ = name;
    diskVersion_ = DiskVersion{realName, file.version};
    OpenTables();
    opened_ = true;
    released_ = false;
    KeepBase();
  } catch (const std::exception& failure) {
    // The file parsed, but its rows do not fit the tables: the half-filled tables go.
    NewVault();
    if (messages_) messages_->ShowException(EFOpenError(name + " is damaged: " + failure.what()));
    return;
  }
  chosenFormat_.reset();
  fileHadPassword_ = !masterPassword_.empty();
  passwordChanged_ = false;
  passwordCaseCounts_ = file.format == VaultFormat::Format2;
  passwordRuleNotice_ = false;
  WipeText(keptRecords_);
  keptRecords_ = std::move(keptRecords);
  attachments_.Replace(attachments);
  ForgetSealing();
  if (sealedKey) {
    sealedKdf_ = sealedKey->Kdf();
    // Kept so that saves do not derive again; the key outlives the Lock above until the next one.
    // Parameters below the policy are not kept: the next save derives a new vault's.
    if (sealedKdf_->CostsAtLeast(LeastSealedKdf())) {
      sealing_ = SealingParameters{sealedKey->Kdf(), sealedKey->Salt(), sealedKey->Version()};
      sealedKey_ = std::move(sealedKey);
    }
  }
  SetFileFormat(file.format);
  // Still unlocked to the one who just typed the password: whether to restore is theirs to say.
  OfferRecovery();
  TellUnsavedChanges();
}

namespace {

// Whether two names of files, links resolved, name the same place: the same name in the same
// folder, however the folder is spelled ("a/../b/v.kvl" and "b/v.kvl").
bool SamePlace(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (ExtractFileName(a) != ExtractFileName(b)) return false;
  struct stat folderA, folderB;
  return ::stat(FolderOf(a).c_str(), &folderA) == 0 && ::stat(FolderOf(b).c_str(), &folderB) == 0 &&
         folderA.st_dev == folderB.st_dev && folderA.st_ino == folderB.st_ino;
}

}  // namespace

bool VaultDocument::ChangedSinceRead(const std::string& realName) const {
  if (!diskVersion_ || !SamePlace(diskVersion_->realName, realName)) return false;
  const std::optional<FileVersion> now = ReadFileVersion(realName);
  return now && !now->SameContent(diskVersion_->version);
}

void VaultDocument::SaveToFile(const std::string& targetName, ChangedOnDisk onChanged, FormatLosses losses) {
  // End edits in progress (posted when they changed a field) before anything is written. The
  // change logs are merged only once the file is in place, so a failed save leaves the vault
  // modified and its changes can still be taken back.
  for (LocalDataSet* table : tables_) table->CheckBrowseMode();

  const VaultFormat format = SaveFormat();
  if (format != VaultFormat::Format2) CheckOldFormatHolds(format, losses);
  // The files the entries hold, each once; a removed attachment's bytes are left behind.
  std::set<std::string> attached;
  if (format == VaultFormat::Format2) {
    std::uint64_t attachedBytes = 0;
    for (const auto& [sha256, size] : ReferencedAttachments()) {
      attached.insert(sha256);
      attachedBytes += size;
      if (!attachments_.Find(sha256)) {
        throw EWriteError("Cannot save \"" + targetName +
                          "\": an entry holds an attachment whose bytes are not in the "
                          "vault (" +
                          sha256 + "); nothing was saved");
      }
    }
    if (attachedBytes > kMaxVaultAttachmentBytes) {
      throw EWriteError("Cannot save \"" + targetName + "\": its attachments come to " +
                        ByteCountText(attachedBytes) + ", more than the " +
                        ByteCountText(kMaxVaultAttachmentBytes) + " a vault may hold");
    }
  }
  const VaultKeyBytes key = VaultKey();
  // Derived (when it must be) before the lock is taken: it takes about half a second.
  const SealedVaultKey* sealingKey =
      format == VaultFormat::Compatible
          ? nullptr
          : &SealingKey(format == VaultFormat::Format2 ? kFormat2Version : kSealedFormatVersion);
  const std::string realName = ResolveLinks(targetName);
  CheckWritable(realName);
  // The files beside the vault sealed with the password its file has follow a new one; sealed
  // here, written once the vault's file has the new password.
  std::vector<ResealedSideFile> resealed;
  if (HasBase() && diskVersion_ && diskVersion_->realName == realName) {
    const std::string& basePassword = copiedBase_ ? copiedBase_->masterPassword : baseMasterPassword_;
    if (basePassword != masterPassword_)
      resealed = ResealSideFiles(targetName, basePassword, masterPassword_);
  }
  const VaultLock lock(realName);
  CheckSingleName(realName);
  // Read before the backup is made: a backup by hard link narrows the old file to owner-only.
  const std::optional<FileAttributes> previous = ReadFileAttributes(realName);
  if (ChangedSinceRead(realName)) {
    if (onChanged == ChangedOnDisk::Refuse) {
      throw EFileChanged("\"" + targetName + "\" was changed by another program after it was read; nothing was saved.");
    }
    KeepConflictCopy(realName);
  }
  TempFile temp(realName);
  if (previous) temp.KeepAttributes(*previous);
  // Say why a write failed: a full disk or a size limit is something the user can act on.
  const auto writeFailure = [&](int error) {
    return EWriteError("Cannot write file \"" + targetName + "\". " + std::strerror(error));
  };
  if (sealingKey) {
    FileStream stream(temp.ReleaseDescriptor(), temp.Path());
    try {
      SealedWriter writer(stream, *sealingKey);
      if (format == VaultFormat::Format2) {
        const FieldDefs* fields[] = {&passwordCategories.StoreFields(), &passwordEntries.StoreFields(),
                                     &cardEntries.StoreFields(), &cardCategories.StoreFields()};
        WriteVaultRecords(writer,
                          {RecordTable{fields[0], passwordCategories.NaturalRows()},
                           RecordTable{fields[1], passwordEntries.NaturalRows()},
                           RecordTable{fields[2], cardEntries.NaturalRows()},
                           RecordTable{fields[3], cardCategories.NaturalRows()}},
                          keptRecords_);
        attachments_.WriteRecords(writer, attached);
      } else {
        WriteTables(writer, passwordCategories, passwordEntries, cardEntries, cardCategories);
      }
      writer.Finish();
    } catch (const EWriteError&) {
      if (stream.LastError() == 0) throw;
      throw writeFailure(stream.LastError());
    }
    stream.Close();
  } else {
    CipherFileStream stream(temp.ReleaseDescriptor(), temp.Path(), key.data(),
                           static_cast<std::ptrdiff_t>(key.size()));
    try {
      WriteVault(stream, masterPassword_, passwordCategories, passwordEntries, cardEntries, cardCategories);
    } catch (const EWriteError&) {
      if (stream.LastError() == 0) throw;
      throw writeFailure(stream.LastError());
    }
    stream.Close();
  }
  const std::optional<FileVersion> written = ReadFileVersion(temp.Path());
  // A backup must not keep what the user has since protected: after a new or changed master
  // password, the first sealed save, or a save that raises a weak key derivation, the backup
  // becomes a copy of the new file (when there is an older file or backup to replace). Otherwise
  // the first version of the file stays the backup. Either way the previous file stays under its
  // own name until the rename replaces it, so at every moment the old vault or the new one is on
  // disk.
  const std::string backupName = BackupName(realName);
  const bool betterSealed =
      format != VaultFormat::Compatible && (fileFormat_ != format || SealedKdfBelowPolicy());
  const bool renewBackup = !masterPassword_.empty() && (passwordChanged_ || betterSealed) &&
                           (FileExists(realName) || FileExists(backupName));
  if (renewBackup) {
    CopyFileAtomically(temp.Path(), backupName);
  } else {
    MakeBackupOnce(ResolveLinks(fileName_), realName);
  }
  temp.Commit();
  lock.RemoveStaleTempFiles();

  for (LocalDataSet* table : tables_) table->MergeChangeLog();
  fileName_ = targetName;
  if (written) diskVersion_ = DiskVersion{realName, *written};
  KeepBase();
  if (sealingKey) {
    sealedKdf_ = sealingKey->Kdf();
  } else {
    ForgetSealing();
  }
  // A password that opened the file by the older rule (a-z = A-Z) is compared exactly from the
  // first format-2 save on, changed or not: the user is told once.
  const bool oldRuleFile = fileFormat_ && *fileFormat_ != VaultFormat::Format2 && fileHadPassword_;
  if (format == VaultFormat::Format2) {
    if (oldRuleFile && !masterPassword_.empty()) passwordRuleNotice_ = true;
    passwordCaseCounts_ = true;
  } else {
    passwordCaseCounts_ = false;  // the older formats' rule, whoever reads the file next
  }
  SetFileFormat(format);
  chosenFormat_.reset();
  fileHadPassword_ = !masterPassword_.empty();
  passwordChanged_ = false;
  TellUnsavedChanges();
  for (const ResealedSideFile& side : resealed) WriteSideFile(side.fileName, side.file);
}

void VaultDocument::CheckOldFormatHolds(VaultFormat format, FormatLosses losses) const {
  const char* title = format == VaultFormat::Compatible ? "the compatible format" : "format-1 sealed";
  if (!Utf8ToCp1252(masterPassword_)) {
    throw EWriteError(std::string("Cannot save in ") + title +
                      ": the master password holds a character Windows-1252 lacks; nothing was saved");
  }
  if (Utf8ToCp1252(masterPassword_)->size() > kMaxMasterPasswordLength) {
    throw EWriteError(std::string("Cannot save in ") + title + ": the master password is longer than " +
                      std::to_string(kMaxMasterPasswordLength) + " characters; nothing was saved");
  }
  if (losses == FormatLosses::Accept) return;
  const std::vector<std::string> lost = OldFormatLosses(format);
  if (lost.empty()) return;
  std::string text = std::string("Saving in ") + title + " would lose:";
  for (const std::string& line : lost) text += "\n  " + line;
  throw EWriteError(text + "\nNothing was saved.");
}

}  // namespace kelvane

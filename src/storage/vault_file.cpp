#include "storage/vault_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "storage/cipher_file_stream.h"
#include "storage/copy_records.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"

namespace kelvane {

PasswordSlot MakePasswordSlot(std::string_view password) {
  PasswordSlot slot{};
  const std::size_t length = std::min(password.size(), kMaxMasterPasswordLength);
  slot[0] = static_cast<std::uint8_t>(length);
  std::memcpy(slot.data() + 1, password.data(), length);
  return slot;
}

std::string PasswordFromSlot(const PasswordSlot& slot) {
  const std::size_t length = std::min<std::size_t>(slot[0], kMaxMasterPasswordLength);
  return std::string(reinterpret_cast<const char*>(slot.data()) + 1, length);
}

void WriteVault(Stream& stream, std::string_view masterPassword, TLocalDataSet& passwordCategories,
                TLocalDataSet& passwordEntries, TLocalDataSet& cardEntries, TLocalDataSet& cardCategories) {
  const std::uint8_t placeholder[kLengthFieldSize] = {};
  stream.WriteBuffer(placeholder, sizeof placeholder);
  const PasswordSlot slot = MakePasswordSlot(masterPassword);
  stream.WriteBuffer(slot.data(), slot.size());
  passwordCategories.WriteTable(stream);
  passwordEntries.WriteTable(stream);
  cardEntries.WriteTable(stream);
  cardCategories.WriteTable(stream);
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

// Opens a vault file for reading. A file that is not there counts as a cancelled question, as
// callers expect; one that is there but cannot be read says why.
std::unique_ptr<TLbSCFileStream> OpenVaultStream(const std::string& name, const VaultKeyBytes& key) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw EFOpenError(kPasswordCancelled);
    throw EFOpenError("Cannot open file \"" + name + "\". " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    throw EFOpenError("Cannot open file \"" + name + "\". " + std::strerror(EISDIR));
  }
  return std::make_unique<TLbSCFileStream>(name, fmOpenRead, key.data(), static_cast<std::ptrdiff_t>(key.size()));
}

}  // namespace

void TdtmdlMain::OpenFile(const std::string& name) {
  const VaultKeyBytes key = VaultKey();
  const std::unique_ptr<TLbSCFileStream> stream = OpenVaultStream(name, key);
  try {
    std::uint8_t lengthField[kLengthFieldSize];
    stream->ReadBuffer(lengthField, sizeof lengthField);  // enciphered out of step: never used
    PasswordSlot slot;
    stream->ReadBuffer(slot.data(), slot.size());
    const std::string password = PasswordFromSlot(slot);

    if (!password.empty()) {
      promptFileName_ = name;
      bool typed = false;
      try {
        typed = passwordDlg_ != nullptr && passwordDlg_->Execute(password, name);
      } catch (const EInvalidPassword&) {
        NewVault();
        if (messages_) messages_->ShowError(WrongPasswordMessage(name));
        return;
      }
      if (!typed) throw EFOpenError(kPasswordCancelled);
      masterPassword_ = password;
      Lock();
    } else {
      masterPassword_.clear();
    }

    LoadTables(*stream);
    fileName_ = name;
    OpenTables();
    opened_ = true;
  } catch (const EFOpenError&) {
    throw;  // a cancelled question: nothing has changed
  } catch (const std::exception& failure) {
    NewVault();
    if (messages_) messages_->ShowException(failure);
  }
}

void TdtmdlMain::LoadTables(Stream& stream) {
  // A sort order of the old tables could name a field the file's tables lack.
  for (TLocalDataSet* items : {&lcldtstPwd, &lcldtstCards}) {
    items->SetIndexName("");
    items->IndexDefs().Clear();
  }
  lcldtstPwdCat.ReadTable(stream);
  lcldtstPwd.ReadTable(stream);
  // The card table keeps its own layout and takes every field of the file's that it knows.
  dtstTemp.ReadTable(stream);
  CopyRecordsByName(dtstTemp, lcldtstCards);
  lcldtstCards.MergeChangeLog();
  dtstTemp.Close();
  lcldtstCardCat.ReadTable(stream);
}

void TdtmdlMain::SaveToFile(const std::string& targetName) {
  // End edits in progress (posted when they changed a field) before anything is written. The
  // change logs are merged only once the file is in place, so a failed save leaves the vault
  // modified and its changes can still be taken back.
  for (TLocalDataSet* table : tables_) table->CheckBrowseMode();

  const VaultKeyBytes key = VaultKey();
  TempFile temp(targetName);
  {
    TLbSCFileStream stream(temp.ReleaseDescriptor(), temp.Path(), key.data(),
                           static_cast<std::ptrdiff_t>(key.size()));
    try {
      WriteVault(stream, masterPassword_, lcldtstPwdCat, lcldtstPwd, lcldtstCards, lcldtstCardCat);
    } catch (const EWriteError&) {
      // Say why: a full disk or a size limit is something the user can act on.
      if (stream.LastError() == 0) throw;
      throw EWriteError("Cannot write file \"" + targetName + "\". " + std::strerror(stream.LastError()));
    }
    stream.Close();
  }
  // The previous file stays under its own name until the rename replaces it, so at every moment
  // the old vault or the new one is on disk.
  MakeBackupOnce(fileName_, targetName);
  temp.Commit();

  for (TLocalDataSet* table : tables_) table->MergeChangeLog();
  fileName_ = targetName;
}

}  // namespace kelvane

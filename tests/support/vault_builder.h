#pragma once
// Builds vaults for tests without Qt: rows given as texts, a sample vault that exercises every
// table, and vault files written as the program writes them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "storage/dataset.h"
#include "storage/sealed_vault.h"
#include "storage/vault_document.h"

namespace kelvane::test {

// One row as field name and text pairs (UTF-8), set in this order.
using FieldTexts = std::vector<std::pair<std::string, std::string>>;

// Appends and posts one row. Each value is set as text, so "2" fills an integer field and
// "2024-02-29" a date; the fields it leaves out keep their new-row values.
inline void AddRow(ClientDataSet& table, const FieldTexts& values) {
  table.Append();
  for (const auto& [name, text] : values) table.FieldByName(name).SetAsString(text);
  table.Post();
}

// A vault with a few rows in every table, null fields, characters of Windows-1252's upper half
// (which every format holds) and a memo longer than its size.
inline void FillSampleVault(VaultDocument& vault) {
  AddRow(vault.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "3"}, {"Description", "Mail \u20AC \u2122"}, {"Parent", "2"}});
  AddRow(vault.passwordEntries, {{"Description", "Bank"},
                                 {"Password", "s3cr\u00E9t"},
                                 {"CustomerID", "C-1"},
                                 {"LastAccessed", "2024-02-29"},
                                 {"URL", "https://bank.example/"},
                                 {"Account", "me"},
                                 {"Category", "2"},
                                 {"Notes", std::string(200, 'n') + "\r\nend"}});
  AddRow(vault.passwordEntries, {{"Description", "Only a description"}});
  AddRow(vault.cardEntries, {{"Number", "4111 1111 1111 1111"},
                             {"Expiration", "12/29"},
                             {"Description", "Visa"},
                             {"Pin", "1234"},
                             {"Category", "2"}});
  AddRow(vault.cardCategories, {{"ID", "2"}, {"Description", "Cards"}, {"Parent", "0"}});
}

// A cheap key derivation for tests that are not about its cost: twice the least memory, so that
// it is not that of a vault without master password (kNoPasswordKdf), which opens untried.
inline constexpr KdfParameters kCheapKdf{kMinSealedOpsLimit, 2 * kMinSealedMemLimit};

// Writes the vault file path, under masterPassword (none when empty), with the rows that fill
// adds to a new vault, in format (compatible by default; a sealed one with kdf).
inline void WriteVaultFile(const std::string& path, const std::string& masterPassword,
                           const std::function<void(VaultDocument&)>& fill,
                           VaultFormat format = VaultFormat::Compatible, const KdfParameters& kdf = kCheapKdf) {
  VaultDocument vault;
  vault.SetKeepNewVaultsCompatible(format == VaultFormat::Compatible);
  vault.SetNewVaultKdf(kdf);
  fill(vault);
  vault.SetMasterPassword(masterPassword);
  if (format == VaultFormat::Sealed) vault.SetSaveFormat(format);  // new vaults are format 2 otherwise
  vault.SaveToFile(path);
}

}  // namespace kelvane::test

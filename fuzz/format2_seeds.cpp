// Writes the saved corpora of the format-2 fuzz targets: small vaults without master password
// saved by the document, as files (format2_open) and as their deciphered plaintexts (both), and
// plaintexts the writer does not make but a reader must take (records of unknown kinds, fields
// and kinds out of order, empty texts). Run from the fuzz tree: format2_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "storage/day_number.h"
#include "storage/sealed_vault.h"
#include "storage/vault_document.h"

namespace {

using namespace kelvane;

std::filesystem::path g_corpus;

void Put(const std::string& target, const std::string& name, std::string_view bytes) {
  std::filesystem::create_directories(g_corpus / target);
  std::ofstream(g_corpus / target / name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Plaintext(const std::string& fileBytes) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
  const WipedBytes plain = OpenSealedVaultWithPassword(bytes, "", "seed.kvl").plaintext;
  return {reinterpret_cast<const char*>(plain.data()), plain.size()};
}

// Saves vault as a format-2 file without password and puts it and its plaintext in the corpora.
void Save(VaultDocument& vault, const std::string& name) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kelvane-seed-" + name + ".kvl")).string();
  vault.SetSaveFormat(VaultFormat::Format2);
  vault.SaveToFile(file);
  const std::string bytes = ReadAll(file);
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".bak");
  Put("format2_open", name + ".kvl", bytes);
  Put("format2_open", name + ".records", Plaintext(bytes));
  Put("format2_records", name, Plaintext(bytes));
}

void AddCategory(ClientDataSet& table, int id, int parent, const std::string& description) {
  table.Append();
  table.FieldByName("ID").SetAsInteger(id);
  table.FieldByName("Description").SetAsString(description);
  table.FieldByName("Parent").SetAsInteger(parent);
  table.Post();
}

void Set(ClientDataSet& table, std::vector<std::pair<const char*, std::string>> texts) {
  table.Append();
  for (const auto& [field, text] : texts) table.FieldByName(field).SetAsString(text);
}

std::string U16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Record(std::uint16_t kind, std::string_view payload) {
  return U16(kind) + U32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}
std::string Field(std::uint16_t id, std::string_view value) { return Record(id, value); }

// A plaintext no writer of this version makes, as the fuzz targets take it.
void PutPlaintext(const std::string& name, const std::string& plain) {
  Put("format2_open", name + ".records", plain);
  Put("format2_records", name, plain);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: format2_seeds CORPUS-FOLDER\n");
    return 2;
  }
  g_corpus = argv[1];

  VaultDocument empty;
  Save(empty, "empty");

  VaultDocument small;
  AddCategory(small.passwordCategories, 2, 0, "Work");
  AddCategory(small.passwordCategories, 3, 2, "Mail — Zürich");
  AddCategory(small.cardCategories, 2, 0, "Банк");
  Set(small.passwordEntries, {{"Description", "Mail"},
                              {"Password", "pässwörd 🔑"},
                              {"CustomerID", "C-17"},
                              {"URL", "https://mail.example.com/login"},
                              {"User1", "ada"},
                              {"User2", "second"},
                              {"Account", "ada@mail.example"},
                              {"Notes", "first line\r\nsecond line"}});
  small.passwordEntries.FieldByName("LastAccessed").SetAsInteger(DayNumberFromDate(2026, 1, 1));
  small.passwordEntries.FieldByName("Category").SetAsInteger(3);
  small.passwordEntries.Post();
  Set(small.passwordEntries, {{"Description", "Bare"}});
  small.passwordEntries.Post();
  Set(small.cardEntries, {{"Number", "4000 1234 5678 9010"},
                          {"Expiration", "12/29"},
                          {"Description", "Visa"},
                          {"CustSvcPhone", "1-800-555-0100"},
                          {"User1", "u1"},
                          {"User2", "u2"},
                          {"Notes", "card\r\nnotes"},
                          {"Pin", "0042"}});
  small.cardEntries.FieldByName("Category").SetAsInteger(2);
  small.cardEntries.Post();
  Save(small, "small");

  VaultDocument longest;
  Set(longest.passwordEntries, {{"Description", std::string(4096, 'd')}, {"Notes", std::string(70000, 'n')}});
  longest.passwordEntries.Post();
  Save(longest, "longest-texts");  // notes over a chunk: two chunks

  // Kinds interleaved, fields out of order, an empty text, records of unknown kinds kept.
  PutPlaintext("unordered-kept", Record(0x0005, "later vault-wide data") +
                                     Record(2, Field(9, U32(2)) + Field(1, "Second") + Field(2, "")) +
                                     Record(1, Field(3, U32(0)) + Field(2, "Top") + Field(1, U32(2))) +
                                     Record(3, "") + Record(0xFF00, "") + Record(4, Field(1, U32(2))));
  return 0;
}

// Vault format 2 at 100,000 password entries (and 10,000 card entries, 1,000 categories, as
// vault_generator.h makes them), against the floor no reader or writer can beat with the same
// file and key: reading the file, deriving its key (for a sealed file) and deciphering it; for a
// save, deciphering it, enciphering it again and writing it safely (temporary file, fsync,
// rename). Each benchmark reports its time over that floor (per_floor, measured in this process
// as the best of three) and, in a fresh process, its peak memory over the file's size.
//
// The files (argument of every benchmark):
//   0  format 2 with a master password (a new vault's key derivation), written by the document
//   1  format 2 without master password (the least key derivation), written by the document
//   2  as 0, written by the independent writer below
//   3  as 1, written by the independent writer below
//   4  the compatible format with a master password (the old shape, for comparison)
// The independent writer emits the records from docs/vault-format-2.md alone, with libsodium and
// no code of the program's storage: the document must open its files to the same rows, and its
// plaintext must be the document's own, byte for byte (checked before any benchmark runs).
//
// Through the document: open and search all texts; one-entry edit and save of an open vault;
// open, edit and save. Through kelvane-cli, as a user's command runs (process start and exit
// included): search, ls, add. Peak memory is taken from getrusage of the grandchild, as in
// vault_bench.cpp. The key derivation's memory (kdf_MiB) is taken off, but a high-water mark
// cannot tell the phases apart: where deriving (file bytes plus 64 MiB) is the peak, the rest is
// hidden under it, and the files without password (same plaintext, 8 KiB derivation) give the
// vault's own peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "storage/cipher.h"
#include "storage/text_compare.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"
#include "vault_generator.h"

namespace {

using kelvane::VaultDocument;
using kelvane::VaultFormat;

constexpr const char* kBenchPassword = "Bench Password";
constexpr const char* kSearchText = "zq7";  // a few dozen hits among random words

class BenchPrompt : public kelvane::PasswordPrompt {
 public:
  bool Execute(std::string_view, std::string_view) override { return true; }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override {
    return accepts(kBenchPassword);
  }
};
BenchPrompt g_prompt;

std::string g_self;
std::string g_folder;

const std::string& Folder() {
  if (g_folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-format2-bench-XXXXXX").string();
    g_folder = ::mkdtemp(pattern.data());
  }
  return g_folder;
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- The independent writer and reader: docs/vault-format-2.md, nothing else. ----
namespace page {

constexpr std::size_t kHeader = 72, kChunk = 65536, kOverhead = 17;

void PutLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t GetLE(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(in[at + i]);
  return v;
}

// The tables of the page: record kind, then each field's id, name and whether it is an integer
// or date (4 bytes) rather than text.
struct PageField {
  std::uint16_t id;
  const char* name;
  bool fourBytes;
};
// Ids from 11 on are the fields that only format 2 holds (UUID, tags, expiry, custom fields, card
// holder and security code, attachments, history). The UUID is written as its 16 bytes.
const std::vector<PageField> kCategory = {
    {1, "ID", true}, {2, "Description", false}, {3, "Parent", true}, {11, "UUID", false}};
const std::vector<PageField> kPasswordEntry = {
    {1, "Description", false}, {2, "Password", false}, {3, "CustomerID", false},   {4, "LastAccessed", true},
    {5, "URL", false},         {6, "User1", false},    {7, "User2", false},        {8, "Account", false},
    {9, "Category", true},     {10, "Notes", false},   {11, "UUID", false},        {12, "Tags", false},
    {13, "Expires", true},     {14, "Fields", false},  {17, "Attachments", false}, {18, "History", false}};
const std::vector<PageField> kCardEntry = {
    {1, "Number", false},  {2, "Expiration", false},  {3, "Description", false},   {4, "CustSvcPhone", false},
    {5, "User1", false},   {6, "User2", false},       {7, "Notes", false},         {8, "Pin", false},
    {9, "Category", true}, {11, "UUID", false},       {12, "Tags", false},         {13, "Expires", true},
    {14, "Fields", false}, {15, "CardHolder", false}, {16, "SecurityCode", false}, {17, "Attachments", false},
    {18, "History", false}};

// The rows of a table as (field name -> value) maps, nulls left out: what the writer is given.
using Values = std::map<std::string, std::string>;  // texts as bytes, integers as decimal text

std::string Records(const std::array<std::vector<Values>, 4>& tables) {
  const std::vector<PageField>* layouts[] = {&kCategory, &kPasswordEntry, &kCardEntry, &kCategory};
  std::string out;
  for (std::uint16_t kind = 1; kind <= 4; ++kind) {
    for (const Values& row : tables[kind - 1]) {
      for (const auto& named : row) {
        const std::string& name = named.first;
        const auto& layout = *layouts[kind - 1];
        if (std::none_of(layout.begin(), layout.end(), [&](const PageField& f) { return name == f.name; })) {
          throw std::runtime_error("the page names no field \"" + name + "\" for record kind " +
                                   std::to_string(kind));
        }
      }
      std::string payload;
      for (const PageField& field : *layouts[kind - 1]) {
        const auto value = row.find(field.name);
        if (value == row.end()) continue;
        PutLE(payload, field.id, 2);
        if (field.fourBytes) {
          PutLE(payload, 4, 4);
          PutLE(payload, static_cast<std::uint32_t>(std::stol(value->second)), 4);
        } else if (field.id == 11) {  // the UUID's 32 hex digits as its 16 bytes
          PutLE(payload, 16, 4);
          for (std::size_t i = 0; i + 1 < value->second.size(); i += 2) {
            payload += static_cast<char>(std::stoi(value->second.substr(i, 2), nullptr, 16));
          }
        } else {
          PutLE(payload, value->second.size(), 4);
          payload += value->second;
        }
      }
      PutLE(out, kind, 2);
      PutLE(out, payload.size(), 4);
      out += payload;
    }
  }
  return out;
}

std::array<unsigned char, 32> Key(std::string_view password, std::uint32_t ops, std::uint64_t mem,
                                  const unsigned char* salt) {
  std::array<unsigned char, 32> key{};
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt, ops, mem,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Argon2id failed");
  }
  return key;
}

std::string Seal(std::string_view plaintext, std::string_view password, std::uint32_t ops,
                 std::uint64_t mem) {
  std::string file = std::string("KELVANE-SEALED") + '\0' + '\x02' + '\x02' + std::string(3, '\0');
  PutLE(file, ops, 4);
  PutLE(file, mem, 8);
  unsigned char salt[16];
  randombytes_buf(salt, sizeof salt);
  file.append(reinterpret_cast<const char*>(salt), sizeof salt);
  const auto key = Key(password, ops, mem, salt);
  crypto_secretstream_xchacha20poly1305_state state;
  unsigned char streamHeader[24];
  crypto_secretstream_xchacha20poly1305_init_push(&state, streamHeader, key.data());
  file.append(reinterpret_cast<const char*>(streamHeader), sizeof streamHeader);
  const std::string header = file;
  std::vector<unsigned char> sealed(kChunk + kOverhead);
  // Chunks of 65,536 bytes, the last one shorter or full; an empty plaintext is one empty chunk.
  for (std::size_t at = 0;;) {
    const std::size_t size = std::min(kChunk, plaintext.size() - at);
    const bool last = at + size == plaintext.size();
    const bool first = at == 0;
    crypto_secretstream_xchacha20poly1305_push(
        &state, sealed.data(), nullptr, reinterpret_cast<const unsigned char*>(plaintext.data() + at), size,
        first ? reinterpret_cast<const unsigned char*>(header.data()) : nullptr, first ? kHeader : 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    file.append(reinterpret_cast<const char*>(sealed.data()), size + kOverhead);
    at += size;
    if (last) break;
  }
  return file;
}

std::string Open(std::string_view file, std::string_view password) {
  if (file.size() < kHeader || file.substr(0, 16) != std::string_view("KELVANE-SEALED\0\x02", 16)) {
    throw std::runtime_error("not a format-2 file");
  }
  const auto ops = static_cast<std::uint32_t>(GetLE(file, 20, 4));
  const std::uint64_t mem = GetLE(file, 24, 8);
  const auto key = Key(password, ops, mem, reinterpret_cast<const unsigned char*>(file.data() + 32));
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(
          &state, reinterpret_cast<const unsigned char*>(file.data() + 48), key.data()) != 0) {
    throw std::runtime_error("bad stream header");
  }
  std::string plain((file.size() - kHeader) / (kChunk + kOverhead) * kChunk + kChunk, '\0');
  std::size_t in = kHeader, out = 0;
  for (unsigned char tag = 0; tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL;) {
    const std::size_t size = std::min(kChunk + kOverhead, file.size() - in);
    unsigned long long got = 0;
    const bool first = in == kHeader;
    if (crypto_secretstream_xchacha20poly1305_pull(
            &state, reinterpret_cast<unsigned char*>(plain.data() + out), &got, &tag,
            reinterpret_cast<const unsigned char*>(file.data() + in), size,
            first ? reinterpret_cast<const unsigned char*>(file.data()) : nullptr,
            first ? kHeader : 0) != 0) {
      throw std::runtime_error("a chunk fails");
    }
    in += size;
    out += got;
  }
  if (in != file.size()) throw std::runtime_error("bytes after the final chunk");
  plain.resize(out);
  return plain;
}

}  // namespace page

// The document's rows as the independent writer takes them: by field name, nulls left out.
std::array<std::vector<page::Values>, 4> ValuesOf(const VaultDocument& vault) {
  const kelvane::LocalDataSet* const tables[] = {&vault.passwordCategories, &vault.passwordEntries,
                                                 &vault.cardEntries, &vault.cardCategories};
  std::array<std::vector<page::Values>, 4> values;
  for (int t = 0; t < 4; ++t) {
    const kelvane::FieldDefs& defs = tables[t]->StoreFields();
    for (const kelvane::Row* row : tables[t]->NaturalRows()) {
      page::Values& out = values[t].emplace_back();
      for (std::size_t f = 0; f < defs.size(); ++f) {
        const kelvane::FieldValue& value = (*row)[f];
        if (value.IsNull()) continue;
        out[defs[f].name] =
            value.IsInteger() ? std::to_string(value.AsInteger()) : std::string(value.AsText());
      }
    }
  }
  return values;
}

// ---- The benchmark's files. ----
struct BenchFile {
  std::string path;
  VaultFormat format;
  bool password;
  std::string name;
};

std::uint64_t KdfMemory(const std::string& file) {
  const std::string head = ReadAll(file).substr(0, 32);
  return head.size() == 32 && head[15] == '\x02' ? page::GetLE(head, 24, 8) : 0;
}

const std::vector<BenchFile>& Files() {
  static const std::vector<BenchFile> files = [] {
    std::vector<BenchFile> made = {
        {Folder() + "/doc-password.kvl", VaultFormat::Format2, true, "format 2, document"},
        {Folder() + "/doc-none.kvl", VaultFormat::Format2, false, "format 2 no password, document"},
        {Folder() + "/page-password.kvl", VaultFormat::Format2, true, "format 2, independent"},
        {Folder() + "/page-none.kvl", VaultFormat::Format2, false, "format 2 no password, independent"},
        {Folder() + "/compatible.kvl", VaultFormat::Compatible, true, "compatible"}};
    VaultDocument vault;
    kelvane::bench::GenerateVault(vault);
    for (const int f : {1, 0, 4}) {
      vault.SetMasterPassword(made[f].password ? kBenchPassword : "");
      vault.SetSaveFormat(made[f].format);
      vault.SaveToFile(made[f].path);
    }
    const std::string records = page::Records(ValuesOf(vault));
    const std::string documentPlain = page::Open(ReadAll(made[0].path), kBenchPassword);
    if (records != documentPlain) {
      std::fprintf(stderr,
                   "The independent writer's records differ from the document's (%zu and %zu bytes)\n",
                   records.size(), documentPlain.size());
      std::exit(1);
    }
    if (page::Open(ReadAll(made[1].path), "") != records) {
      std::fprintf(stderr, "The document's file without password does not open to its records\n");
      std::exit(1);
    }
    const std::string head = ReadAll(made[0].path).substr(0, 32);
    const auto ops = static_cast<std::uint32_t>(page::GetLE(head, 20, 4));
    const std::uint64_t mem = page::GetLE(head, 24, 8);
    WriteAll(made[2].path, page::Seal(records, kBenchPassword, ops, mem));
    WriteAll(made[3].path, page::Seal(records, "", 1, 8192));
    // The document opens what the page alone wrote, to the same rows.
    for (const int f : {2, 3}) {
      VaultDocument opened;
      opened.SetPasswordDlg(&g_prompt);
      opened.OpenFile(made[f].path);
      if (ValuesOf(opened) != ValuesOf(vault) || opened.FileFormat() != VaultFormat::Format2) {
        std::fprintf(stderr, "The document does not open %s to the rows written\n", made[f].path.c_str());
        std::exit(1);
      }
    }
    return made;
  }();
  return files;
}

const BenchFile& FileOf(const benchmark::State& state) {
  return Files()[static_cast<std::size_t>(state.range(0))];
}

std::int64_t FileSize(const std::string& path) {
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

// ---- The floors. ----
std::string ReadFileBytes(const std::string& path) {
  std::string bytes(static_cast<std::size_t>(FileSize(path)), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t got = 0;
  for (ssize_t n; got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fd);
  return bytes;
}

// Read and decipher (deriving the key of a sealed file): the plaintext.
std::string FloorOpen(const BenchFile& file) {
  std::string bytes = ReadFileBytes(file.path);
  if (file.format == VaultFormat::Compatible) {
    const kelvane::VaultKeyBytes key = kelvane::VaultKey();
    kelvane::CipherContext context;
    kelvane::InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
    kelvane::CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
    return bytes;
  }
  return page::Open(bytes, file.password ? kBenchPassword : "");
}

void WriteSafely(const std::string& target, std::string_view bytes) {
  const std::string temp = target + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (std::size_t done = 0; done < bytes.size();)
    done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), target.c_str());
}

// Encipher (with the key kept, as a save of an open vault does) and write safely.
void FloorEncipherAndWrite(const BenchFile& file, const std::string& plain,
                           const std::array<unsigned char, 32>& key) {
  std::string bytes;
  if (file.format == VaultFormat::Compatible) {
    bytes = plain;
    const kelvane::VaultKeyBytes cipherKey = kelvane::VaultKey();
    kelvane::CipherContext context;
    kelvane::InitCipher(cipherKey.data(), static_cast<std::ptrdiff_t>(cipherKey.size()), context);
    kelvane::CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
  } else {
    bytes.reserve(plain.size() + plain.size() / page::kChunk * page::kOverhead + 128);
    bytes.assign(page::kHeader, '\0');
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(
        &state, reinterpret_cast<unsigned char*>(bytes.data() + 48), key.data());
    std::vector<unsigned char> sealed(page::kChunk + page::kOverhead);
    for (std::size_t at = 0;;) {
      const std::size_t size = std::min(page::kChunk, plain.size() - at);
      const bool last = at + size == plain.size();
      crypto_secretstream_xchacha20poly1305_push(
          &state, sealed.data(), nullptr, reinterpret_cast<const unsigned char*>(plain.data() + at), size,
          nullptr, 0, last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
      bytes.append(reinterpret_cast<const char*>(sealed.data()), size + page::kOverhead);
      at += size;
      if (last) break;
    }
  }
  WriteSafely(Folder() + "/floor.kvl", bytes);
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestOfThree(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, Seconds(run));
  return best;
}

struct Floors {
  double open = 0;           // read, derive, decipher
  double encipherWrite = 0;  // encipher with the kept key, write safely
  double save() const { return open + encipherWrite; }
};

const Floors& FloorsOf(const BenchFile& file) {
  static std::map<std::string, Floors> measured;
  auto [at, added] = measured.try_emplace(file.path);
  if (added) {
    at->second.open = BestOfThree([&] { benchmark::DoNotOptimize(FloorOpen(file)); });
    const std::string plain = FloorOpen(file);
    std::array<unsigned char, 32> key{};
    randombytes_buf(key.data(), key.size());
    at->second.encipherWrite = BestOfThree([&] { FloorEncipherAndWrite(file, plain, key); });
  }
  return at->second;
}

void ReportRatio(benchmark::State& state, double seconds, double floor) {
  state.counters["floor_ms"] = floor * 1000;
  state.counters["per_floor"] = seconds / floor;
}

void BM_FloorOpen(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(FloorOpen(file));
  state.SetLabel(file.name);
  state.counters["file_MiB"] = static_cast<double>(FileSize(file.path)) / (1 << 20);
}
BENCHMARK(BM_FloorOpen)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FloorSave(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  for (auto _ : state) {
    const std::string plain = FloorOpen(file);
    std::array<unsigned char, 32> key{};
    randombytes_buf(key.data(), key.size());
    FloorEncipherAndWrite(file, plain, key);
  }
  state.SetLabel(file.name);
}
BENCHMARK(BM_FloorSave)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Through the document. ----
void OpenVault(VaultDocument& vault, const std::string& file) {
  vault.SetPasswordDlg(&g_prompt);
  vault.OpenFile(file);
}

// The entries with text in any text field, letter case ignored, as a search of the vault runs.
int Search(const VaultDocument& vault, std::string_view text) {
  int found = 0;
  for (const kelvane::LocalDataSet* table : {&vault.passwordEntries, &vault.cardEntries}) {
    const kelvane::FieldDefs& defs = table->StoreFields();
    for (const kelvane::Row* row : table->NaturalRows()) {
      for (std::size_t f = 0; f < defs.size(); ++f) {
        if ((*row)[f].IsText() && kelvane::ContainsIgnoringCase((*row)[f].AsText(), text)) {
          ++found;
          break;
        }
      }
    }
  }
  return found;
}

void BM_DocumentOpenAndSearch(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  const Floors& floors = FloorsOf(file);
  double total = 0;
  int found = 0;
  for (auto _ : state) {
    auto vault = std::make_unique<VaultDocument>();
    total += Seconds([&] {
      OpenVault(*vault, file.path);
      found = Search(*vault, kSearchText);
    });
    state.PauseTiming();
    vault.reset();  // freeing the tables is no part of opening
    state.ResumeTiming();
  }
  state.SetLabel(file.name);
  state.counters["found"] = found;
  ReportRatio(state, total / static_cast<double>(state.iterations()), floors.open);
}
BENCHMARK(BM_DocumentOpenAndSearch)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// A working copy of the file, for what changes it.
std::string CopyOf(const BenchFile& file, const std::string& name) {
  const std::string copy = Folder() + "/" + name;
  std::filesystem::copy_file(file.path, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(copy + ".bak");
  return copy;
}

void EditOneEntry(VaultDocument& vault, int round) {
  vault.passwordEntries.SetRecNo(1 + (round * 7919) % vault.passwordEntries.RecordCount());
  vault.passwordEntries.Edit();
  vault.passwordEntries.FieldByName("Description").SetAsString("Edited " + std::to_string(round));
  vault.passwordEntries.Post();
}

// An open vault: one entry changed, then saved (with the key kept).
void BM_DocumentEditAndSave(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  const Floors& floors = FloorsOf(file);
  VaultDocument vault;
  OpenVault(vault, CopyOf(file, "edited.kvl"));
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    total += Seconds([&] {
      EditOneEntry(vault, ++round);
      vault.SaveToFile(vault.FileName());
    });
  }
  state.SetLabel(file.name);
  ReportRatio(state, total / static_cast<double>(state.iterations()), floors.encipherWrite);
}
BENCHMARK(BM_DocumentEditAndSave)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole round: open, change one entry, save.
void BM_DocumentOpenEditAndSave(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  const Floors& floors = FloorsOf(file);
  const std::string copy = CopyOf(file, "round.kvl");
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    auto vault = std::make_unique<VaultDocument>();
    total += Seconds([&] {
      OpenVault(*vault, copy);
      EditOneEntry(*vault, ++round);
      vault->SaveToFile(copy);
    });
    state.PauseTiming();
    vault.reset();
    state.ResumeTiming();
  }
  state.SetLabel(file.name);
  ReportRatio(state, total / static_cast<double>(state.iterations()), floors.save());
}
BENCHMARK(BM_DocumentOpenEditAndSave)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Processes: peak memory and the real command line. ----
struct ChildCost {
  long peakKiB = 0;
  double seconds = 0;
  bool ok = false;
};

// Runs args as the grandchild of a small copy of this program (--measure), whose own peak does
// not carry over as a child of this large process would: stdin from input, stdout to /dev/null.
ChildCost RunChild(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
  const std::string report = Folder() + "/peak.txt";
  std::vector<std::string> all = {g_self, "--measure", report, input};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildCost cost;
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
  int status = 0;
  ::waitpid(pid, &status, 0);
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &cost.peakKiB) != 1) cost.ok = false;
    std::fclose(f);
  }
  return cost;
}

// --measure REPORT INPUT PROGRAM ARGS...
int Measure(char** argv) { return kelvane::bench::RunAndReportPeak(argv[2], argv[3], argv + 4); }

// peak_per_file: the process's peak over the file's size, less the peak of the same program
// doing nothing (idle_MiB) and the key derivation's memory (kdf_MiB).
void ReportPeak(benchmark::State& state, const BenchFile& file, const ChildCost& cost,
                const ChildCost& idle) {
  const double fileMiB = static_cast<double>(FileSize(file.path)) / (1 << 20);
  const double kdfMiB = static_cast<double>(KdfMemory(file.path)) / (1 << 20);
  state.counters["file_MiB"] = fileMiB;
  state.counters["peak_MiB"] = static_cast<double>(cost.peakKiB) / 1024;
  state.counters["idle_MiB"] = static_cast<double>(idle.peakKiB) / 1024;
  state.counters["kdf_MiB"] = kdfMiB;
  state.counters["peak_per_file"] =
      std::max(0.0, static_cast<double>(cost.peakKiB - idle.peakKiB) / 1024 - kdfMiB) / fileMiB;
}

void BM_DocumentOpenPeakMemory(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  ChildCost cost, idle;
  for (auto _ : state) {
    cost = RunChild({g_self, "--open-vault", file.path});
    idle = RunChild({g_self, "--new-vault"});
    state.SetIterationTime(cost.seconds);
  }
  if (!cost.ok || !idle.ok) state.SkipWithError("the measuring child failed");
  state.SetLabel(file.name);
  ReportPeak(state, file, cost, idle);
}
BENCHMARK(BM_DocumentOpenPeakMemory)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

#ifdef KELVANE_CLI
// stdin of a command: the master password's line (for a vault with one), then lines.
std::string InputFile(const BenchFile& file, const std::string& lines) {
  const std::string input = Folder() + "/input.txt";
  WriteAll(input, (file.password ? std::string(kBenchPassword) + "\n" : std::string()) + lines);
  return input;
}

// One command as a user runs it, timed from process start to exit, against floor.
void RunCli(benchmark::State& state, const BenchFile& file, const std::vector<std::string>& args,
            const std::string& lines, double floor, bool changesFile) {
  const std::string input = InputFile(file, lines);
  const std::string copy = Folder() + "/cli.kvl";
  std::vector<std::string> command = {KELVANE_CLI};
  command.insert(command.end(), args.begin(), args.end());
  std::replace(command.begin(), command.end(), std::string("FILE"), copy);
  CopyOf(file, "cli.kvl");
  ChildCost cost;
  double total = 0;
  for (auto _ : state) {
    if (changesFile) CopyOf(file, "cli.kvl");
    cost = RunChild(command, input);
    total += cost.seconds;
    state.SetIterationTime(cost.seconds);
    if (!cost.ok) break;
  }
  if (!cost.ok) state.SkipWithError("kelvane-cli failed");
  const ChildCost idle = RunChild({KELVANE_CLI, "--help"});
  state.SetLabel(file.name);
  ReportRatio(state, total / static_cast<double>(state.iterations()), floor);
  ReportPeak(state, file, cost, idle);
}

void BM_CliSearch(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  RunCli(state, file, {"search", "FILE", kSearchText}, "", FloorsOf(file).open, false);
}
BENCHMARK(BM_CliSearch)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CliLs(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  RunCli(state, file, {"ls", "FILE"}, "", FloorsOf(file).open, false);
}
BENCHMARK(BM_CliLs)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CliAdd(benchmark::State& state) {
  const BenchFile& file = FileOf(state);
  RunCli(state, file,
         {"add", "FILE", "--description", "Added by the benchmark", "--account", "me@example.com"},
         "new secret 42\n", FloorsOf(file).save(), true);
}
BENCHMARK(BM_CliAdd)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  g_self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 5 && std::string(argv[1]) == "--measure") return Measure(argv);
  if (argc == 3 && std::string(argv[1]) == "--open-vault") {
    VaultDocument vault;
    OpenVault(vault, argv[2]);
    return vault.passwordEntries.RecordCount() > 0 ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--new-vault") {
    VaultDocument vault;
    return 0;
  }
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
  return 0;
}

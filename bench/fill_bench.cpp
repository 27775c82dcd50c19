// A fill request as Kelvane answers it at 100,000 password entries: the boxed request opened, its
// counter kept (the sealed associations file written), the page's logins found and ranked, and
// the boxed answer. The extension's side is played with libsodium's boxes.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "browser/fill/fill_service.h"
#include "browser/fill/vault_side_keeper.h"
#include "core/vault_generator.h"
#include "storage/secure_memory.h"

namespace kelvane {
namespace {

using json = nlohmann::json;

// Times logins and fill requests sent through FillService::Handle, with this code as the paired
// browser. AllowingQuestions gives fixed answers in place of a user, so nothing waits for a click.
// The vault is saved, marked opened and unlocked before the keeper and service are built on it.
// One pairing then yields the association id and key that the request lambda puts into each boxed
// message, with a counter that rises through setup and timing alike. A logins request ahead of the
// loop supplies the entry that the fill request names.
class AllowingQuestions final : public fill::FillQuestions {
 public:
  std::optional<std::string> ApprovePairing(const std::string&, const std::string&) override {
    return "bench";
  }
  fill::FillApproval ApproveFill(const std::string&, const std::string&, const std::string&,
                                 const std::string&) override {
    return fill::FillApproval::AllowAlways;
  }
  std::optional<int> ConfirmNewLogin(const std::string&, const std::string&,
                                     const std::vector<fill::CategoryChoice>&) override {
    return std::nullopt;
  }
  bool ConfirmPasswordUpdate(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  void RequestUnlock() override {}
};

std::string B64(const std::string& bytes) {
  // The encoded length counts the terminating NUL that sodium_bin2base64 writes, so the last
  // character is dropped afterwards: a 32-byte key takes 45 bytes here and leaves 44 characters.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string Un64(const std::string& text) {
  // Decoded bytes never outnumber the base64 characters, so the text's size is room enough. The
  // true length comes back separately and trims the rest: 44 characters with one pad give 32
  // bytes.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

void BM_FillRequestAt100kEntries(benchmark::State& state) {
  EnsureSodium();
  // The process id in the name keeps two runs at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvane-fill-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  VaultDocument vault;
  bench::GenerateVault(vault);
  // Two logins for the page among the 100,000.
  vault.passwordEntries.Append();
  vault.passwordEntries.FieldByName("Description").SetAsString("Bank");
  vault.passwordEntries.FieldByName("Account").SetAsString("alice");
  vault.passwordEntries.FieldByName("Password").SetAsString("secret");
  vault.passwordEntries.FieldByName("URL").SetAsString("https://www.bank.example/login");
  vault.passwordEntries.Post();
  vault.SetMasterPassword("bench");
  vault.SaveToFile((dir / "bench.kvl").string());
  vault.SetOpened(true);
  vault.Unlock();
  fill::VaultSideKeeper keeper(vault);
  AllowingQuestions questions;
  // Declared after the vault, keeper and questions it is given, the service is destroyed before
  // them.
  fill::FillService service(vault, keeper, questions, [] { return std::string("unused"); });

  std::string pk(crypto_box_PUBLICKEYBYTES, '\0'), sk(crypto_box_SECRETKEYBYTES, '\0');
  crypto_box_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                     reinterpret_cast<unsigned char*>(sk.data()));
  // The pairing goes out unboxed, because the two sides hold no key of each other yet; it carries
  // the public key that answers will be boxed for.
  const json paired = json::parse(*service.Handle(json{
      {"seq", 1}, {"kelvane", {{"pair", {{"key", B64(pk)}, {"browser", "Chromium"}, {"profile", "bench"}}}}}}
                                                      .dump()));
  const std::string id = paired["kelvane"]["paired"]["id"];
  const std::string kelvaneKey = Un64(paired["kelvane"]["paired"]["key"]);
  std::uint64_t counter = 0;
  // Takes the inner message by value to add the counter, which is captured by reference and raised
  // first: the first boxed request carries 1, the next 2. The outer seq repeats the same number.
  const auto request = [&](json inner) {
    inner["counter"] = ++counter;
    const std::string plain = inner.dump();
    std::string nonce(crypto_box_NONCEBYTES, '\0');
    // A box needs a nonce not used before with the same pair of keys, so each message draws its
    // own.
    randombytes_buf(nonce.data(), nonce.size());
    std::string box(plain.size() + crypto_box_MACBYTES, '\0');
    if (crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        reinterpret_cast<const unsigned char*>(nonce.data()),
                        reinterpret_cast<const unsigned char*>(kelvaneKey.data()),
                        reinterpret_cast<const unsigned char*>(sk.data())) != 0) {
      std::abort();
    }
    return json{{"seq", counter}, {"kelvane", {{"assoc", id}, {"nonce", B64(nonce)}, {"box", B64(box)}}}}
        .dump();
  };
  // Holds the kind of request rather than a page; it serves only as the label of the result.
  const std::string page = state.range(0) == 0 ? "logins" : "fill";
  std::string entry;
  {
    const json reply =
        json::parse(*service.Handle(request({{"op", "logins"}, {"page", "https://www.bank.example/"}})));
    const json outer = reply["kelvane"];
    const std::string nonce = Un64(outer["nonce"]), box = Un64(outer["box"]);
    // The box is longer than its text by the authentication code, so a box of 116 bytes opens to
    // 100.
    std::string plain(box.size() - crypto_box_MACBYTES, '\0');
    if (crypto_box_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                             reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                             reinterpret_cast<const unsigned char*>(nonce.data()),
                             reinterpret_cast<const unsigned char*>(kelvaneKey.data()),
                             reinterpret_cast<const unsigned char*>(sk.data())) != 0) {
      state.SkipWithError("the answer did not open");
      return;
    }
    entry = json::parse(plain)["logins"][0]["entry"];
  }
  for (auto _ : state) {
    // Each message needs a new counter and nonce, so it is built within the timed loop, and the
    // boxing on the browser's side counts in the result.
    const std::string message =
        state.range(0) == 0
            ? request({{"op", "logins"}, {"page", "https://www.bank.example/"}})
            : request({{"op", "fill"}, {"page", "https://www.bank.example/"}, {"entry", entry}});
    benchmark::DoNotOptimize(service.Handle(message));
  }
  state.SetLabel(page);
  std::filesystem::remove_all(dir);
}
// Argument 0 times logins, 1 times fill. Wall-clock time is reported because CPU time would leave
// out waits for the disk.
BENCHMARK(BM_FillRequestAt100kEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvane

// Sealing and opening the plaintext of a 100,000-entry vault (15 MB) with a key derived once at a
// new vault's parameters, beside the bare libsodium chunk stream over the same bytes (the floor
// the sealed format cannot beat) and one pass of the compatible format's cipher. Key derivation is
// measured on its own.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdint>
#include <vector>

#include "storage/cipher.h"
#include "storage/sealed_vault.h"

namespace {

using kelvane::SealedVaultKey;

// Times each cipher path over one block of random bytes, made on first use and shared by the
// throughput benchmarks; the sealed and bare runs also share one key, derived once. Sealing starts
// from that plaintext, while the opening benchmarks seal it before their timed loop and open the
// same sealed bytes in every round. BareSeal serves both bare benchmarks, as the timed work of the
// push and as the preparation of the pull. Throughput is counted in plaintext bytes throughout, so
// the figures compare directly.
constexpr std::size_t kPlaintextSize = 15'000'000;
constexpr std::size_t kChunk = kelvane::kSealedChunkSize;
// Distance between chunk starts in the sealed bytes. The bare loops step by it, so the overhead
// has to equal what libsodium adds to each pushed message.
constexpr std::size_t kSealedChunk = kChunk + kelvane::kSealedChunkOverhead;

const std::vector<std::uint8_t>& Plaintext() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> plain(kPlaintextSize);
    randombytes_buf(plain.data(), plain.size());
    return plain;
  }();
  return bytes;
}

const SealedVaultKey& Key() {
  static const SealedVaultKey key = SealedVaultKey::DeriveWithNewSalt(
      "Correct Horse 9", kelvane::NewVaultKdfParameters(), kelvane::kSealedFormatVersion);
  return key;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintextSize));
}

void BM_DeriveKeyNewVault(benchmark::State& state) {
  const kelvane::KdfParameters kdf = kelvane::NewVaultKdfParameters();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        SealedVaultKey::DeriveWithNewSalt("Correct Horse 9", kdf, kelvane::kSealedFormatVersion));
  state.counters["opslimit"] = kdf.opsLimit;
  // Shifting by 20 turns bytes into MiB: 268,435,456 bytes would show as 256.
  state.counters["memlimit_MiB"] = static_cast<double>(kdf.memLimit >> 20);
}
BENCHMARK(BM_DeriveKeyNewVault)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SealVault(benchmark::State& state) {
  // Called ahead of the loop so that first-use key derivation and filling of the plaintext stay
  // out of the timing.
  Key();
  Plaintext();
  kelvane::MemoryStream out;
  for (auto _ : state) {
    out.Clear();
    kelvane::SealVault(Plaintext(), Key(), out);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  SetBytes(state);
}
BENCHMARK(BM_SealVault)->Unit(benchmark::kMillisecond);

void BM_OpenSealedVault(benchmark::State& state) {
  kelvane::MemoryStream sealed;
  kelvane::SealVault(Plaintext(), Key(), sealed);
  // Only a view: sealed has to stay alive and unchanged while the rounds read it.
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(sealed.Bytes().data()),
                                           sealed.Bytes().size());
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::OpenSealedVault(file, Key(), "bench.kvl"));
  SetBytes(state);
}
BENCHMARK(BM_OpenSealedVault)->Unit(benchmark::kMillisecond);

// The same chunks pushed and pulled with no header, no checks and buffers made beforehand.
std::vector<std::uint8_t> BareSeal(crypto_secretstream_xchacha20poly1305_state& push, std::uint8_t* header) {
  crypto_secretstream_xchacha20poly1305_init_push(&push, header, Key().Bytes().data());
  // Rounds up so that a partial last chunk counts: 10 bytes in chunks of 4 would give (10 + 3) / 4
  // = 3 chunks of 4, 4 and 2 bytes.
  const std::size_t chunks = (kPlaintextSize + kChunk - 1) / kChunk;
  std::vector<std::uint8_t> sealed(kPlaintextSize + chunks * kelvane::kSealedChunkOverhead);
  std::size_t in = 0, out = 0;
  for (std::size_t i = 0; i < chunks; ++i, in += kChunk, out += kSealedChunk) {
    const std::size_t size = std::min(kChunk, kPlaintextSize - in);
    // The last chunk carries the final tag, which marks the end of the stream. Each push moves the
    // state on, so the chunks have to be pulled in the same order.
    crypto_secretstream_xchacha20poly1305_push(&push, sealed.data() + out, nullptr, Plaintext().data() + in, size,
                                               nullptr, 0,
                                               i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
  }
  return sealed;
}

void BM_BareChunkStreamPush(benchmark::State& state) {
  crypto_secretstream_xchacha20poly1305_state push;
  std::uint8_t header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
  for (auto _ : state) benchmark::DoNotOptimize(BareSeal(push, header));
  SetBytes(state);
}
BENCHMARK(BM_BareChunkStreamPush)->Unit(benchmark::kMillisecond);

void BM_BareChunkStreamPull(benchmark::State& state) {
  crypto_secretstream_xchacha20poly1305_state push, pull;
  std::uint8_t header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
  const std::vector<std::uint8_t> sealed = BareSeal(push, header);
  std::vector<std::uint8_t> plain(kPlaintextSize);
  for (auto _ : state) {
    // Every round starts over from the header, since each pull moves the state on and the first
    // chunk opens only with the starting state.
    crypto_secretstream_xchacha20poly1305_init_pull(&pull, header, Key().Bytes().data());
    for (std::size_t in = 0, out = 0; in < sealed.size(); in += kSealedChunk, out += kChunk) {
      const std::size_t size = std::min(kSealedChunk, sealed.size() - in);
      crypto_secretstream_xchacha20poly1305_pull(&pull, plain.data() + out, nullptr, nullptr, sealed.data() + in, size,
                                                 nullptr, 0);
    }
    benchmark::DoNotOptimize(plain.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_BareChunkStreamPull)->Unit(benchmark::kMillisecond);

// One pass of the compatible format's cipher over the same number of bytes, for scale.
void BM_CompatibleCipherPass(benchmark::State& state) {
  // A copy, because the cipher works in place and the shared plaintext must not change. Each round
  // runs over the previous round's output.
  std::vector<std::uint8_t> bytes = Plaintext();
  const unsigned char key[22] = {};
  kelvane::CipherContext context;
  kelvane::InitCipher(key, sizeof key, context);
  for (auto _ : state) {
    kelvane::CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_CompatibleCipherPass)->Unit(benchmark::kMillisecond);

}  // namespace

// Cipher throughput: CipherBytes beside a plain C loop of the same algorithm, and the cipher file
// stream writing and reading a 16 MiB file in 61,440-byte pieces.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/cipher.h"
#include "storage/cipher_file_stream.h"

namespace {

using kelvane::CipherContext;

// Spelled out letter by letter because a string literal of 22 characters also carries a terminator
// and would not fit in char[22]. sizeof kKey is therefore the exact key length, 22.
const unsigned char kKey[22] = {'b', 'e', 'n', 'c', 'h', '-', 'k', 'e', 'y', '-', '0',
                                '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'};

// The straightforward form: 32-bit counters, table reached through the context pointer.
void PlainCipherBytes(CipherContext* c, unsigned char* buf, long count) {
  // The counters live in locals during the loop and are stored back after it, so a second call
  // carries on the key stream where the first stopped.
  uint32_t i = c->Index, a = c->Accumulator;
  for (long n = 0; n < count; n++) {
    i++;
    unsigned x = c->SBox[i & 255];
    // y can reach 510, so each use masks it. With y = 300 the swap uses slot 300 & 255 = 44, and
    // the accumulator reads slot (1 + 300) & 255 = 45.
    unsigned y = c->SBox[x] + x;
    // This store and the next swap two slots, with x keeping the value overwritten here. The
    // accumulator must read the table after the swap, or the key stream changes.
    c->SBox[i & 255] = c->SBox[y & 255];
    c->SBox[y & 255] = (unsigned char)x;
    a += c->SBox[((y >> 8) + y) & 255];
    buf[n] ^= (unsigned char)a;
  }
  c->Index = i;
  c->Accumulator = a;
}

constexpr std::size_t kMiB = 1 << 20;

void BM_CipherBytes(benchmark::State& state) {
  std::vector<unsigned char> buf(kMiB, 0x5A);
  CipherContext ctx;
  kelvane::InitCipher(kKey, sizeof kKey, ctx);
  for (auto _ : state) {
    kelvane::CipherBytes(ctx, buf.data(), static_cast<std::ptrdiff_t>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_CipherBytes);

void BM_PlainCLoop(benchmark::State& state) {
  std::vector<unsigned char> buf(kMiB, 0x5A);
  CipherContext ctx;
  kelvane::InitCipher(kKey, sizeof kKey, ctx);
  for (auto _ : state) {
    PlainCipherBytes(&ctx, buf.data(), static_cast<long>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_PlainCLoop);

void BM_FileStreamWriteRead16MiB(benchmark::State& state) {
  constexpr std::size_t kPiece = 61440;
  constexpr std::size_t kTotal = 16 * kMiB;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/kelvane-cipher-bench-" +
                           std::to_string(::getpid()) + ".kvl";
  std::vector<unsigned char> piece(kPiece, 0x33);
  for (auto _ : state) {
    {
      kelvane::CipherFileStream out(path, kelvane::fmCreate, kKey, sizeof kKey);
      // 16 MiB is not a multiple of the piece: 273 full pieces make 16,773,120 bytes, and std::min
      // cuts the 274th to the remaining 4,096.
      for (std::size_t done = 0; done < kTotal; done += kPiece) {
        out.Write(piece.data(), std::min(kPiece, kTotal - done));
      }
    }
    // The writer's block has ended by now, so its destructor has run before the same path is
    // opened for reading.
    kelvane::CipherFileStream in(path, kelvane::fmOpenRead, kKey, sizeof kKey);
    for (std::size_t done = 0; done < kTotal; done += kPiece) {
      in.Read(piece.data(), std::min(kPiece, kTotal - done));
    }
    benchmark::DoNotOptimize(piece.data());
  }
  ::unlink(path.c_str());
  // Doubled because each iteration moves the 16 MiB twice, once out and once in.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kTotal);
}
BENCHMARK(BM_FileStreamWriteRead16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

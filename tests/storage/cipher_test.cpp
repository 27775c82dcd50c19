/*
 * Tests the stream cipher in three ways: against fixed answers, against Reference, a plain second
 * implementation, and through properties such as deciphering by repeating the operation.
 * InitCipher mixes the key into a context, and CipherBytes then XORs the keystream into a buffer
 * in place and moves the context on. Calls on one context therefore continue a single keystream,
 * and starting over takes another InitCipher. Several tests compare the context's fields as well
 * as the output, since a wrong state may not show in the bytes at once.
 */
#include "storage/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A deliberately literal second implementation: 32-bit counters, every reduction spelled out.
struct Reference {
  // Neither counter is ever reduced when stored; the 256 is applied only where they index s or
  // give an output byte.
  std::uint32_t i = 0, a = 0;
  std::uint8_t s[256];

  // Makes 3 * 256 = 768 swaps, with the key repeated from its start in each pass. The sum a is not
  // reset between passes and carries over into Next(). An empty key would divide by zero in the
  // modulo.
  explicit Reference(const Bytes& key) {
    for (int k = 0; k < 256; ++k) s[k] = static_cast<std::uint8_t>(k);
    for (int pass = 0; pass < 3; ++pass) {
      for (int k = 0; k < 256; ++k) {
        a = a + s[k] + key[k % key.size()];
        std::swap(s[k], s[a % 256]);
      }
    }
  }
  // Swaps two table entries and adds a third to the running sum, whose low byte is the result.
  // Here y can reach 510, and its carry is added back: y = 300 gives 300 / 256 = 1, so t = 301 %
  // 256 = 45, while a byte-wide y would give 44. The entry s[t] is read after the swap, so the
  // order of the lines matters.
  std::uint8_t Next() {
    i = i + 1;
    const unsigned x = s[i % 256];
    const unsigned y = s[x] + x;
    s[i % 256] = s[y % 256];
    s[y % 256] = static_cast<std::uint8_t>(x);
    const unsigned t = (y / 256 + y) % 256;
    a = a + s[t];
    return static_cast<std::uint8_t>(a % 256);
  }
};

// The buffer starts as zeros, so what the XOR leaves in it is the bare keystream from byte 0.
Bytes Keystream(const Bytes& key, std::size_t count) {
  CipherContext context;
  InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
  Bytes out(count, 0);
  CipherBytes(context, out.data(), static_cast<std::ptrdiff_t>(count));
  return out;
}

// Takes two digits per byte; an odd last digit is dropped, so "abc" gives the single byte 0xAB.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t n = 0; n + 1 < hex.size(); n += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(n, 2), nullptr, 16)));
  }
  return out;
}

struct KnownAnswer {
  const char* name;
  Bytes key;
  std::uint32_t accumulatorAfterSchedule;
  Bytes first32;
};

TEST(Cipher, KnownAnswers) {
  // Computed once with an independent script from the algorithm's description.
  const KnownAnswer cases[] = {
      {"three-byte key", {'K', 'e', 'y'}, 0x28CA5,
       {0xAB, 0xE0, 0xFC, 0x3A, 0x0E, 0xF9, 0x38, 0x65, 0x00, 0xC9, 0xE7, 0x83, 0xE3, 0xA7, 0x7C, 0x5C,
        0x20, 0xC8, 0x15, 0x2A, 0x4E, 0xDF, 0xEA, 0xEB, 0xF5, 0xC4, 0x6C, 0x6B, 0xFA, 0x05, 0x10, 0x36}},
      {"22-byte key", FromHex("4b656c76616e652d7661756c742d6b65792d32303236"), 0x261A5,
       {0x19, 0xD1, 0x3F, 0x62, 0xD8, 0xE9, 0xA6, 0xD1, 0xFA, 0x9B, 0x02, 0x64, 0x19, 0x32, 0x61, 0x97,
        0xDC, 0x6C, 0x88, 0xB3, 0xDE, 0x20, 0x09, 0x41, 0xB4, 0x06, 0xBD, 0x61, 0x75, 0xF1, 0xF2, 0x0F}},
      {"one-byte key", {0x07}, 0x16A25,
       {0xB5, 0xE8, 0x7B, 0x0E, 0xA1, 0xF0, 0xB0, 0xFF, 0x4E, 0xF1, 0x28, 0x4F, 0x21, 0x5C, 0x88, 0x3B,
        0x73, 0x99, 0x75, 0xEA, 0x04, 0x54, 0xE4, 0x0A, 0x30, 0x37, 0x7C, 0x8D, 0xA9, 0x63, 0xB4, 0x4F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CipherContext context;
    InitCipher(c.key.data(), static_cast<std::ptrdiff_t>(c.key.size()), context);
    // The sum runs on over all three passes and keeps its full 32 bits.
    EXPECT_EQ(context.Index, 0u);
    // Output bytes use only the sum modulo 256, so a sum cut to one byte, 0xA5 instead of 0x28CA5,
    // would still give the right keystream. Only this check tells the two apart.
    EXPECT_EQ(context.Accumulator, c.accumulatorAfterSchedule);
    EXPECT_EQ(Keystream(c.key, 32), c.first32);
  }
}

TEST(Cipher, MatchesTheLiteralFormOverLongRunsAndAnyCutting) {
  // The fixed seed gives the same data and the same cuts on each run, so a failure can be
  // repeated.
  std::mt19937 random(20261215);
  const Bytes keys[] = {{0x00}, {0xFF, 0xFF}, FromHex("00112233445566778899aabbccddeeff0011223344ff")};
  for (const auto& key : keys) {
    Reference reference(key);
    CipherContext context;
    InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
    Bytes data(20000);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    Bytes expected = data;
    for (auto& b : expected) b ^= reference.Next();
    // Pieces of 0 to 37 bytes, so every remainder of an unrolled loop is exercised.
    for (std::size_t pos = 0; pos < data.size();) {
      // A piece of 0 leaves pos where it is and the loop simply draws again; the last piece is cut
      // to the bytes that remain.
      const std::size_t piece = std::min<std::size_t>(random() % 38, data.size() - pos);
      CipherBytes(context, data.data() + pos, static_cast<std::ptrdiff_t>(piece));
      pos += piece;
    }
    EXPECT_EQ(data, expected);
    EXPECT_EQ(context.Index, 20000u);
    EXPECT_EQ(context.Accumulator, reference.a);
    EXPECT_TRUE(std::equal(std::begin(reference.s), std::end(reference.s), context.SBox));
  }
}

TEST(Cipher, DecipheringWithASecondContextRestoresThePlainBytes) {
  const Bytes key = {'K', 'e', 'y'};
  const std::string plain = "Some secret vault content \x01\x00\xFF with every kind of byte";
  std::string buffer = plain;
  // Two contexts are needed because each carries its own place in the keystream. Deciphering with
  // the writer would use the bytes after those it enciphered with, and the text would not come
  // back.
  CipherContext writer, reader;
  InitCipher(key.data(), 3, writer);
  InitCipher(key.data(), 3, reader);
  CipherBytes(writer, buffer.data(), static_cast<std::ptrdiff_t>(buffer.size()));
  EXPECT_NE(buffer, plain);
  CipherBytes(reader, buffer.data(), static_cast<std::ptrdiff_t>(buffer.size()));
  EXPECT_EQ(buffer, plain);
}

TEST(Cipher, OneByteKeyIsUsedAtEveryPositionOfTheSchedule) {
  // The schedule repeats the key to fill 256 positions, so one 0x5C and three of them mix in the
  // same bytes. With 0x5C, 0x5D the odd positions differ.
  EXPECT_EQ(Keystream({0x5C}, 64), Keystream({0x5C, 0x5C, 0x5C}, 64));
  EXPECT_NE(Keystream({0x5C}, 64), Keystream({0x5C, 0x5D}, 64));
}

TEST(Cipher, CountOfZeroOrLessChangesNothing) {
  const Bytes key = {1, 2, 3};
  CipherContext context;
  InitCipher(key.data(), 3, context);
  const CipherContext before = context;
  std::array<std::uint8_t, 4> buffer = {9, 9, 9, 9};
  // The count is signed, so a negative one arrives as such and not as a huge size.
  for (std::ptrdiff_t count : {0, -1, -100}) {
    CipherBytes(context, buffer.data(), count);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(context.Index, before.Index);
    EXPECT_EQ(context.Accumulator, before.Accumulator);
    EXPECT_TRUE(std::equal(std::begin(before.SBox), std::end(before.SBox), context.SBox));
  }
}

TEST(Cipher, EmptyKeyIsRejected) {
  const std::uint8_t key[1] = {1};
  CipherContext context;
  EXPECT_THROW(InitCipher(key, 0, context), std::invalid_argument);
  EXPECT_THROW(InitCipher(key, -3, context), std::invalid_argument);
  // A null key is refused even with a positive length, before anything is read through it.
  EXPECT_THROW(InitCipher(nullptr, 5, context), std::invalid_argument);
}

TEST(Cipher, ReinitialisingStartsTheKeystreamAfresh) {
  const Bytes key = {'K', 'e', 'y'};
  CipherContext context;
  InitCipher(key.data(), 3, context);
  Bytes first(100, 0);
  CipherBytes(context, first.data(), 100);
  // Without this second call the next 100 bytes would be keystream bytes 100 to 199 and not the
  // first 100 again.
  InitCipher(key.data(), 3, context);
  Bytes again(100, 0);
  CipherBytes(context, again.data(), 100);
  EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace kelvane

/*
 * Turns a vault's plaintext into an encrypted, authenticated file and back, using libsodium. The
 * file is a fixed header, which holds the key derivation costs, the salt and the stream header,
 * followed by chunks of one secretstream. A password becomes a SealedVaultKey under the rule of
 * the format version, and that key then drives either SealedWriter or OpenSealedVault. On writing,
 * the header goes out first, Write buffers and seals chunks, and Finish must come last because it
 * marks the final chunk. On reading, the header is checked before its costs are used, and the
 * plaintext is returned only once the final chunk has been verified.
 */
#include "storage/sealed_vault.h"

#include <sodium.h>
#include <time.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/text_codec.h"

namespace kelvane {
namespace {

using StreamState = crypto_secretstream_xchacha20poly1305_state;

constexpr char kMagicText[] = "KELVANE-SEALED";  // 14 characters, then the 0x00 of the literal
// Counting the 0x00 makes this 15, so the version byte sits at index 15, directly before the key
// derivation id at kKdfOffset.
constexpr std::size_t kMagicTextSize = sizeof kMagicText;  // with the 0x00
constexpr std::size_t kKdfOffset = 16;
constexpr std::size_t kOpsLimitOffset = 20;
constexpr std::size_t kMemLimitOffset = 24;
constexpr std::size_t kSaltOffset = 32;
// The fields follow one another without gaps: id at 16, reserved bytes 17-19, passes 20-23, memory
// 24-31, salt 32-47, stream header 48-71. Moving one changes the file format, and existing vaults
// would no longer open.
constexpr std::size_t kStreamHeaderOffset = 48;
constexpr std::size_t kSealedChunkBytes = kSealedChunkSize + kSealedChunkOverhead;
// How long deriving a new vault's key should take on the machine that creates it.
constexpr double kTargetDerivationSeconds = 0.5;

// These checks tie the file layout to libsodium's own sizes and limits, so a mismatch stops the
// build instead of producing files with shifted fields.
static_assert(kMagicTextSize == 15);
static_assert(kStreamHeaderOffset + kSealedStreamHeaderSize == kSealedHeaderSize);
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == kSealedStreamHeaderSize);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == kSealedChunkOverhead);
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == kSealedKeySize);
static_assert(crypto_pwhash_SALTBYTES == kSealedSaltSize);
static_assert(crypto_pwhash_ALG_ARGON2ID13 == kSealedKdfArgon2id13);
static_assert(crypto_pwhash_argon2id_OPSLIMIT_MIN == kMinSealedOpsLimit);
static_assert(crypto_pwhash_argon2id_MEMLIMIT_MIN == kMinSealedMemLimit);
// Every new vault can be read again, on any machine.
static_assert(kMaxSealedOpsLimit * kNewVaultMemLimit <= kMaxSealedKdfWork);
static_assert(kNewVaultMemLimit <= kMaxSealedMemLimit);

// Shared by the whole process and atomic, so Derive may run on several threads. Only Derive raises
// it; the timing probes of NewVaultKdfParameters call DeriveInto directly and stay out of the
// count.
std::atomic<std::uint64_t> derivationCount{0};

// The start of every message about a sealed file.
std::string MessageAbout(std::string_view fileName) { return "The sealed vault \"" + std::string(fileName) + "\" "; }

std::string ByteCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A memory size in MiB, as key derivation costs are given.
std::string MiBText(std::uint64_t bytes) {
  // The shift rounds down, which is why an uneven size is marked: 1572864 bytes (1.5 MiB) gives
  // "about 1 MiB".
  const std::uint64_t mib = bytes >> 20;
  return (bytes % (std::uint64_t{1} << 20) == 0 ? "" : "about ") + std::to_string(mib) + " MiB";
}

// Goes from the last byte to the first, so the result does not depend on the machine's byte order:
// 00 01 00 00 with size 4 gives 256. A size above 8 would push the upper bytes out of the value.
std::uint64_t LoadLittleEndian(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// The inverse of LoadLittleEndian: 258 stored in 4 bytes becomes 02 01 00 00. Bits that do not fit
// in size bytes are dropped silently, so size must suit the field.
void StoreLittleEndian(std::uint8_t* bytes, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i, value >>= 8) bytes[i] = static_cast<std::uint8_t>(value);
}

// The bytes Argon2id takes of a password under the rule of version.
LockedBytes KdfInput(std::string_view password, std::uint8_t version) {
  // This version takes the password as UTF-8 in NFC, case kept. An "é" typed as one character or
  // as "e" plus a combining accent thus gives the same key.
  if (version == kFormat2Version) {
    std::string normalized = NormalizedPassword(password);
    LockedBytes input(normalized.size());
    std::memcpy(input.data(), normalized.data(), normalized.size());
    WipeText(normalized);
    return input;
  }
  std::optional<std::string> bytes = Utf8ToCp1252(password);
  // A password that has no Windows-1252 form is reported like a wrong one, before any time is
  // spent on key derivation.
  if (!bytes) throw EInvalidPassword("Invalid password");
  LockedBytes folded(bytes->size());
  // Case is folded here, so under this version passwords that differ only in case, as
  // FoldPasswordCase sees it, give the same key. Changing the folding would lock users out of
  // existing vaults.
  std::transform(bytes->begin(), bytes->end(), folded.data(),
                 [](char c) { return FoldPasswordCase(static_cast<unsigned char>(c)); });
  WipeText(*bytes);
  return folded;
}

// The key into out (kSealedKeySize bytes) from the password's bytes; no counting, no checks.
void DeriveInto(std::uint8_t* out, const LockedBytes& input, const KdfParameters& kdf,
                const SealedSalt& salt) {
  // Both limits are part of what determines the key. A machine short of memory therefore cannot
  // fall back to a smaller memLimit, which would yield a different key; the call has to fail.
  if (crypto_pwhash(out, kSealedKeySize, reinterpret_cast<const char*>(input.data()), input.size(),
                    salt.data(), kdf.opsLimit, static_cast<std::size_t>(kdf.memLimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Exception("Cannot derive the vault key: " + std::to_string(kdf.memLimit) +
                    " bytes of memory are not available");
  }
}

// Only the difference of two calls on the same thread means anything, since the clock counts the
// CPU time of the calling thread.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

// The comparison includes the 0x00 after the text, so a file that begins with "KELVANE-SEALEDX" is
// not taken for a vault. The version is not looked at here.
bool IsSealedVault(std::span<const std::uint8_t> firstBytes) {
  return firstBytes.size() >= kSealedMagicSize && std::memcmp(firstBytes.data(), kMagicText, kMagicTextSize) == 0;
}

// Every field is checked before it is returned, since the costs come from the file and decide how
// much time and memory Derive will take. The header is not authenticated yet at this point; that
// happens with the first chunk in OpenSealedVault.
SealedHeader ReadSealedHeader(std::span<const std::uint8_t> fileBytes, std::string_view fileName) {
  if (!IsSealedVault(fileBytes)) throw EReadError(MessageAbout(fileName) + "does not begin with the sealed vault mark");
  const std::uint8_t version = fileBytes[kMagicTextSize];
  // Checked before the header's length, so a short file of an unknown version is reported by its
  // version and not as cut short.
  if (version != kSealedFormatVersion && version != kFormat2Version) {
    throw EReadError(MessageAbout(fileName) + "has format version " + std::to_string(version) +
                     "; this program reads versions " + std::to_string(kSealedFormatVersion) + " and " +
                     std::to_string(kFormat2Version) + " only");
  }
  // From here on all header offsets, up to byte 71, lie inside fileBytes.
  if (fileBytes.size() < kSealedHeaderSize) {
    throw EReadError(MessageAbout(fileName) + "is cut short inside its header (" + std::to_string(fileBytes.size()) +
                     " of " + std::to_string(kSealedHeaderSize) + " bytes)");
  }
  const std::uint8_t* bytes = fileBytes.data();
  if (bytes[kKdfOffset] != kSealedKdfArgon2id13) {
    throw EReadError(MessageAbout(fileName) + "names key derivation " + std::to_string(bytes[kKdfOffset]) +
                     "; only " + std::to_string(kSealedKdfArgon2id13) + " (Argon2id v1.3) is known");
  }
  if (bytes[kKdfOffset + 1] != 0 || bytes[kKdfOffset + 2] != 0 || bytes[kKdfOffset + 3] != 0) {
    throw EReadError(MessageAbout(fileName) + "has non-zero reserved bytes 17-19 in its header");
  }
  SealedHeader header;
  header.version = version;
  header.kdf.opsLimit = static_cast<std::uint32_t>(LoadLittleEndian(bytes + kOpsLimitOffset, 4));
  header.kdf.memLimit = LoadLittleEndian(bytes + kMemLimitOffset, 8);
  if (header.kdf.opsLimit < kMinSealedOpsLimit || header.kdf.opsLimit > kMaxSealedOpsLimit) {
    throw EReadError(MessageAbout(fileName) + "asks for " + std::to_string(header.kdf.opsLimit) +
                     " key derivation passes; from " + std::to_string(kMinSealedOpsLimit) + " to " +
                     std::to_string(kMaxSealedOpsLimit) + " are allowed");
  }
  if (header.kdf.memLimit < kMinSealedMemLimit || header.kdf.memLimit > kMaxSealedMemLimit) {
    throw EReadError(MessageAbout(fileName) + "asks for " + std::to_string(header.kdf.memLimit) +
                     " bytes of key derivation memory; from " + std::to_string(kMinSealedMemLimit) + " bytes to " +
                     MiBText(kMaxSealedMemLimit) + " are allowed");
  }
  // Each limit can be within its own range while the two together still ask for too much work.
  // Passes times bytes approximates the time Argon2id needs, so the product is limited as well.
  if (header.kdf.opsLimit * header.kdf.memLimit > kMaxSealedKdfWork) {
    throw EReadError(MessageAbout(fileName) + "asks for " + std::to_string(header.kdf.opsLimit) +
                     " key derivation passes over " + MiBText(header.kdf.memLimit) + "; at most the work of " +
                     std::to_string(kMaxSealedOpsLimit) + " passes over " + MiBText(kNewVaultMemLimit) +
                     " is allowed");
  }
  std::memcpy(header.salt.data(), bytes + kSaltOffset, header.salt.size());
  std::memcpy(header.streamHeader.data(), bytes + kStreamHeaderOffset, header.streamHeader.size());
  return header;
}

// Measured once per process, on the first call, which therefore takes noticeably longer; later
// calls return the same value. If a probe throws, nothing is stored and the next call measures
// again.
KdfParameters NewVaultKdfParameters() {
  static const KdfParameters measured = [] {
    EnsureSodium();
    // Argon2's time is a fixed part (taking and filling the memory) plus a part per pass: two
    // probes far enough apart give both. The thread's own CPU time leaves out the time other
    // programs take from it while it measures.
    const auto secondsFor = [](std::uint32_t passes) {
      const SealedSalt salt{};
      LockedBytes key(kSealedKeySize);
      const double start = ThreadSeconds();
      DeriveInto(key.data(), LockedBytes(0), KdfParameters{passes, kNewVaultMemLimit}, salt);
      return ThreadSeconds() - start;
    };
    constexpr std::uint32_t kFewPasses = 1, kMorePasses = 5;
    const double few = secondsFor(kFewPasses);
    const double more = secondsFor(kMorePasses);
    // With 0.06 s for 1 pass and 0.22 s for 5, a pass costs 0.16 / 4 = 0.04 s, the fixed part is
    // 0.02 s, and (0.5 - 0.02) / 0.04 gives 12 passes. The lower bound of 1e-6 keeps timing noise
    // from making perPass zero or negative, which would spoil the division below.
    const double perPass = std::max((more - few) / (kMorePasses - kFewPasses), 1e-6);
    const double fixed = std::max(few - perPass * kFewPasses, 0.0);
    const double passes = std::round((kTargetDerivationSeconds - fixed) / perPass);
    // Clamped while still a double: a very small perPass can give a huge number and a large fixed
    // part a negative one. The upper bound also keeps the result within what ReadSealedHeader
    // accepts.
    const double bounded = std::clamp(passes, double{kMinNewVaultOpsLimit}, double{kMaxSealedOpsLimit});
    return KdfParameters{static_cast<std::uint32_t>(bounded), kNewVaultMemLimit};
  }();
  return measured;
}

// To reopen a file, kdf, salt and version must be the ones from its header, as
// OpenSealedVaultWithPassword passes them. The key keeps all three, so that SealedWriter can put
// them into the header of the next file.
SealedVaultKey SealedVaultKey::Derive(std::string_view password, const KdfParameters& kdf,
                                      const SealedSalt& salt, std::uint8_t version) {
  EnsureSodium();
  const LockedBytes input = KdfInput(password, version);
  LockedBytes bytes(kSealedKeySize);
  // Counted after KdfInput, so a password refused there does not count, while a derivation that
  // fails for lack of memory does.
  ++derivationCount;
  DeriveInto(bytes.data(), input, kdf, salt);
  // Only possible after DeriveInto has filled the buffer.
  bytes.MakeReadOnly();
  return SealedVaultKey(std::move(bytes), kdf, salt, version);
}

SealedVaultKey SealedVaultKey::DeriveWithNewSalt(std::string_view password, const KdfParameters& kdf,
                                                 std::uint8_t version) {
  // Needed here as well as in Derive, because the salt is drawn from libsodium's generator before
  // Derive runs.
  EnsureSodium();
  SealedSalt salt;
  randombytes_buf(salt.data(), salt.size());
  return Derive(password, kdf, salt, version);
}

std::string NormalizedPassword(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw Exception("Cannot normalise the master password: ICU has no NFC data");
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  icu::UnicodeString normalized = nfc->normalize(text, status);
  std::string out;
  if (U_SUCCESS(status)) normalized.toUTF8String(out);
  // The UTF-16 copies hold the password too.
  WipeMemory(text.getBuffer(text.length()), static_cast<std::size_t>(text.getCapacity()) * sizeof(char16_t));
  text.releaseBuffer(0);
  WipeMemory(normalized.getBuffer(normalized.length()),
             static_cast<std::size_t>(normalized.getCapacity()) * sizeof(char16_t));
  normalized.releaseBuffer(0);
  // The result of normalize is checked only now, so that both UTF-16 copies are wiped on failure
  // too.
  if (U_FAILURE(status)) throw Exception("Cannot normalise the master password");
  return out;
}

std::uint64_t SealedVaultKey::DerivationCount() { return derivationCount.load(); }

// Writes the complete header to target at once, so constructing a writer already changes the
// target.
SealedWriter::SealedWriter(Stream& target, const SealedVaultKey& key)
    : target_(target), state_(sizeof(StreamState)), chunk_(kSealedChunkSize), sealed_(kSealedChunkBytes) {
  std::memcpy(header_.data(), kMagicText, kMagicTextSize);
  header_[kMagicTextSize] = key.Version();
  header_[kKdfOffset] = kSealedKdfArgon2id13;
  StoreLittleEndian(header_.data() + kOpsLimitOffset, key.Kdf().opsLimit, 4);
  StoreLittleEndian(header_.data() + kMemLimitOffset, key.Kdf().memLimit, 8);
  std::memcpy(header_.data() + kSaltOffset, key.Salt().data(), key.Salt().size());
  // Fills bytes 48-71 with a fresh random stream header, so the same key can seal many saves
  // without repeating a key stream. It has to run before header_ is written out and before the
  // first chunk authenticates it.
  crypto_secretstream_xchacha20poly1305_init_push(reinterpret_cast<StreamState*>(state_.data()),
                                                  header_.data() + kStreamHeaderOffset, key.Bytes().data());
  target_.WriteBuffer(header_.data(), header_.size());
}

std::size_t SealedWriter::Read(void*, std::size_t) {
  throw EStreamError("A sealed vault is written, not read, through its writer");
}

// Plaintext collects in chunk_ and reaches the target only in full chunks, so after a Write up to
// kSealedChunkSize bytes are still held back until the next Write or Finish.
std::size_t SealedWriter::Write(const void* buffer, std::size_t count) {
  if (finished_) throw EStreamError("A sealed vault cannot be written to after its final chunk");
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // A full chunk waits for more bytes: only Finish knows whether it is the last.
    if (filled_ == kSealedChunkSize) PushChunk(false);
    const std::size_t piece = std::min(count - done, kSealedChunkSize - filled_);
    std::memcpy(chunk_.data() + filled_, in + done, piece);
    filled_ += piece;
    done += piece;
  }
  written_ += count;
  return count;
}

// Supports only the question for the current position. The answer counts plaintext bytes accepted,
// not bytes in the target: after 100 bytes written it is 100, though the target has only the
// header so far.
std::int64_t SealedWriter::Seek(std::int64_t offset, SeekOrigin origin) {
  if (offset != 0 || origin != SeekOrigin::Current) {
    throw EStreamError("A sealed vault is written front to back; it cannot seek");
  }
  return static_cast<std::int64_t>(written_);
}

// Without this call the buffered rest is missing from the target and the file has no final tag, so
// OpenSealedVault refuses it as cut short. An empty vault still gets one chunk, of 17 bytes of
// overhead alone. A second call does nothing.
void SealedWriter::Finish() {
  if (finished_) return;
  PushChunk(true);
  finished_ = true;
}

void SealedWriter::PushChunk(bool last) {
  unsigned long long sealedSize = 0;
  // The first chunk authenticates the whole header as additional data, so a changed version, cost
  // or salt makes that chunk fail on opening. The reader must pass the same bytes for the same
  // chunk.
  const std::uint8_t* additional = firstChunk_ ? header_.data() : nullptr;
  crypto_secretstream_xchacha20poly1305_push(
      reinterpret_cast<StreamState*>(state_.data()), sealed_.data(), &sealedSize, chunk_.data(), filled_,
      additional, firstChunk_ ? header_.size() : 0,
      last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
  // Wipes the plaintext just sealed; this has to come before filled_, which gives its length, is
  // reset.
  WipeMemory(chunk_.data(), filled_);
  filled_ = 0;
  firstChunk_ = false;
  target_.WriteBuffer(sealed_.data(), static_cast<std::size_t>(sealedSize));
}

void SealVault(std::span<const std::uint8_t> plaintext, const SealedVaultKey& key, Stream& target) {
  SealedWriter writer(target, key);
  writer.WriteBuffer(plaintext.data(), plaintext.size());
  writer.Finish();
}

// The key's salt and costs are not compared with the header's. A key made for another salt simply
// fails at the first chunk, with the same message as a wrong password.
WipedBytes OpenSealedVault(std::span<const std::uint8_t> fileBytes, const SealedVaultKey& key,
                           std::string_view fileName) {
  const SealedHeader header = ReadSealedHeader(fileBytes, fileName);
  LockedBytes stateBytes(sizeof(StreamState));
  auto* state = reinterpret_cast<StreamState*>(stateBytes.data());
  if (crypto_secretstream_xchacha20poly1305_init_pull(state, header.streamHeader.data(), key.Bytes().data()) != 0) {
    throw EInvalidPassword(kInvalidPasswordOrDamaged);
  }

  // The chunks are cut by size, so their count and the plaintext's size follow from the file's.
  const std::size_t streamSize = fileBytes.size() - kSealedHeaderSize;
  // Rounds up, so a partial chunk counts. With kSealedChunkBytes + 30 bytes after the header there
  // are 2 chunks, the last has 30 bytes, and the plaintext is kSealedChunkSize + 13 bytes, as each
  // chunk carries 17 bytes of overhead.
  const std::size_t chunkCount = (streamSize + kSealedChunkBytes - 1) / kSealedChunkBytes;
  if (chunkCount == 0) throw EReadError(MessageAbout(fileName) + "is cut short: it ends after its header");
  const std::size_t lastChunkBytes = streamSize - (chunkCount - 1) * kSealedChunkBytes;
  WipedBytes plaintext((chunkCount - 1) * kSealedChunkSize +
                       (lastChunkBytes > kSealedChunkOverhead ? lastChunkBytes - kSealedChunkOverhead : 0));

  std::size_t in = kSealedHeaderSize;
  std::size_t out = 0;
  for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
    const std::size_t sealedSize = std::min(kSealedChunkBytes, fileBytes.size() - in);
    // A rest too short to hold even the overhead cannot be a chunk. Catching it here reports a cut
    // file, also for chunk 1, where a failed pull would be reported as a wrong password.
    if (sealedSize < kSealedChunkOverhead) {
      throw EReadError(MessageAbout(fileName) + "is cut short inside chunk " + std::to_string(chunk + 1) + " (" +
                       ByteCount(sealedSize) + ")");
    }
    unsigned long long size = 0;
    unsigned char tag = 0;
    const bool first = chunk == 0;
    if (crypto_secretstream_xchacha20poly1305_pull(state, plaintext.data() + out, &size, &tag, fileBytes.data() + in,
                                                   sealedSize, first ? fileBytes.data() : nullptr,
                                                   first ? kSealedHeaderSize : 0) != 0) {
      // At the first chunk a wrong password, a changed header and damaged data look alike, so the
      // message covers them together. Once this chunk has passed, the key is known to be right and
      // a later failure can only be damage.
      if (first) throw EInvalidPassword(kInvalidPasswordOrDamaged);
      throw EReadError(MessageAbout(fileName) + "is damaged: chunk " + std::to_string(chunk + 1) + " of " +
                       std::to_string(chunkCount) + " fails its integrity check (changed, cut short or extended)");
    }
    in += sealedSize;
    out += static_cast<std::size_t>(size);
    const bool lastChunk = chunk + 1 == chunkCount;
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
      // Reached when the final chunk has full size and more bytes follow. Bytes added after a
      // shorter final chunk are cut into that chunk instead and fail its integrity check above.
      if (!lastChunk) {
        throw EReadError(MessageAbout(fileName) + "ends its data at chunk " + std::to_string(chunk + 1) + " but has " +
                         ByteCount(fileBytes.size() - in) + " after it");
      }
    } else if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
      throw EReadError(MessageAbout(fileName) + "has an unknown tag " + std::to_string(tag) + " on chunk " +
                       std::to_string(chunk + 1));
    } else if (lastChunk) {
      // A file cut exactly between two chunks passes every integrity check; only the absent final
      // tag shows that the rest is gone.
      throw EReadError(MessageAbout(fileName) + "is cut short: it ends after chunk " + std::to_string(chunk + 1) +
                       " without its final chunk");
    }
  }
  return plaintext;
}

// Reads the header first because the key depends on its costs, salt and version; OpenSealedVault
// then checks it again, as it can also be called with a ready key. The key is returned with the
// plaintext, so a later save need not derive it again.
OpenedSealedVault OpenSealedVaultWithPassword(std::span<const std::uint8_t> fileBytes, std::string_view password,
                                              std::string_view fileName) {
  const SealedHeader header = ReadSealedHeader(fileBytes, fileName);
  SealedVaultKey key = SealedVaultKey::Derive(password, header.kdf, header.salt, header.version);
  WipedBytes plaintext = OpenSealedVault(fileBytes, key, fileName);
  return OpenedSealedVault{std::move(plaintext), std::move(key)};
}

}  // namespace kelvane

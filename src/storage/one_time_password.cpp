/*
 * Turns an otpauth URI or a typed base32 secret into settings, writes settings back as a URI,
 * computes the code for a moment, and finds or replaces the URI among an entry's custom fields.
 * Both ways in pass the secret through NormalisedSecret and finish with Check, so a bad part is
 * refused before settings are returned. Writing a URI or making a code runs Check again, since the
 * settings are a plain struct a caller can alter. The secret stays base32 text in the settings;
 * DecodedSecret makes its bytes for a call and starts liboath first.
 */
#include "storage/one_time_password.h"

#include <liboath/oath.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "storage/custom_fields.h"
#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {

namespace {

// Does not return, and callers rely on that: the parser dereferences an optional right after
// refusing the empty case.
[[noreturn]] void Refuse(const std::string& why) { throw EConvertError("One-time password: " + why); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Gives -1 for a character that is no hexadecimal digit, which PercentDecoded also uses for digits
// missing at the end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Upper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// %XX decoded; what names the part for the message.
std::string PercentDecoded(std::string_view text, const char* what) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1,
              low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      Refuse(std::string("the ") + what + " has a % not followed by two hexadecimal digits");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Tested on the whole result, because one character can be spread over several escapes: %C3%A9
  // is a single letter.
  if (!IsUtf8(out)) Refuse(std::string("the ") + what + " is not valid UTF-8");
  return out;
}

// Works byte by byte and leaves only letters, digits and - . _ ~ as they are, so a space becomes
// %20 and a two-byte UTF-8 letter becomes two escapes.
std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 127 as well.
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// A whole decimal number of at most 9 digits, or -1.
int WholeNumber(std::string_view text) {
  // Nine digits at most keep the value (999999999) within an int, so atoi cannot overflow. The -1
  // lies below the ranges of both digits and period, so callers need just their range test.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  return std::atoi(std::string(text).c_str());
}

void InitOath() {
  static std::once_flag once;
  // If the start fails, the exception leaves the flag unset and the next call tries again.
  std::call_once(once, [] {
    if (oath_init() != OATH_OK) throw EConvertError("One-time password: liboath cannot start");
  });
}

// The secret's bytes, in memory that is wiped when it goes.
WipedBytes DecodedSecret(const std::string& base32) {
  InitOath();
  std::string padded = base32;
  // Fills up to a multiple of 8 characters, the group size of base32: 26 characters get 6 signs,
  // 32 get none.
  padded.append((8 - padded.size() % 8) % 8, '=');
  char* bytes = nullptr;
  std::size_t length = 0;
  const int result = oath_base32_decode(padded.data(), padded.size(), &bytes, &length);
  WipeText(padded);
  // An empty result is refused as well as a failed decode, so a returned secret has at least one
  // byte.
  if (result != OATH_OK || !bytes || length == 0) {
    if (bytes) std::free(bytes);
    Refuse("the secret is not base32 (the letters A-Z and the digits 2-7)");
  }
  WipedBytes secret(bytes, bytes + length);
  // liboath allocated this buffer, so the copy in it is wiped here before being freed.
  WipeMemory(bytes, length);
  std::free(bytes);
  return secret;
}

// The secret as kept: upper case, without spaces, dashes or padding; refused when empty or not base32.
std::string NormalisedSecret(std::string_view typed) {
  std::string secret;
  for (const char c : typed) {
    if (c != ' ' && c != '\t' && c != '-') secret += Upper(c);
  }
  while (!secret.empty() && secret.back() == '=') secret.pop_back();
  if (secret.empty()) Refuse("the secret is empty");
  if (secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") != std::string::npos) {
    WipeText(secret);
    Refuse("the secret is not base32 (the letters A-Z and the digits 2-7)");
  }
  // The bytes are dropped; the call is made for its refusal. A single letter passes the alphabet
  // test, for example, but carries 5 bits, less than one byte.
  DecodedSecret(secret);  // the length must decode too
  return secret;
}

// Covers what both the parser and a caller's own settings can get wrong. The secret is not looked
// at here; NormalisedSecret and DecodedSecret judge that.
void Check(const OneTimePassword& settings) {
  if (settings.digits < kMinOtpDigits || settings.digits > kMaxOtpDigits) {
    Refuse("the digits must be 6, 7 or 8, not " + std::to_string(settings.digits));
  }
  if (settings.period < 1 || settings.period > kMaxOtpPeriod) {
    Refuse("the period must be whole seconds from 1 to " + std::to_string(kMaxOtpPeriod) + ", not " +
           std::to_string(settings.period));
  }
  if (!IsUtf8(settings.issuer)) Refuse("the issuer is not valid UTF-8");
  if (!IsUtf8(settings.account)) Refuse("the account is not valid UTF-8");
}

const char* NameOf(OtpAlgorithm algorithm) {
  switch (algorithm) {
    case OtpAlgorithm::Sha256:
      return "SHA256";
    case OtpAlgorithm::Sha512:
      return "SHA512";
    case OtpAlgorithm::Sha1:
      break;
  }
  return "SHA1";
}

}  // namespace

std::optional<OtpAlgorithm> OtpAlgorithmNamed(std::string_view name) {
  for (const OtpAlgorithm a : {OtpAlgorithm::Sha1, OtpAlgorithm::Sha256, OtpAlgorithm::Sha512}) {
    const std::string_view canonical = NameOf(a);
    // Puts a dash after the first three letters: "SHA256" gives "SHA-256" and "SHA1" gives
    // "SHA-1".
    const std::string dashed = "SHA-" + std::string(canonical.substr(3));
    if (SameIgnoringCase(name, canonical) || SameIgnoringCase(name, dashed)) return a;
  }
  return std::nullopt;
}

// Takes the URI apart from the left: scheme, type up to the slash, label up to the question mark,
// then the parameters in whatever order they come. Parts are percent-decoded after the splitting,
// so an escaped & or = in a value does not end it.
OneTimePassword ParseOneTimePasswordUri(std::string_view uri) {
  constexpr std::string_view kScheme = "otpauth://";
  if (uri.size() < kScheme.size() || !SameIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) {
    Refuse("the URI does not begin with otpauth://");
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view type = rest.substr(0, slash);
  if (SameIgnoringCase(type, "hotp"))
    Refuse("the type is hotp (counter-based); only totp (time-based) is kept");
  if (!SameIgnoringCase(type, "totp"))
    Refuse("the type \"" + PercentDecoded(type, "type") + "\" is not totp");
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  const std::size_t question = rest.find('?');
  const std::string label = PercentDecoded(rest.substr(0, question), "label");
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

  OneTimePassword settings;
  // The label is already decoded, so %3A separates issuer and account just as a plain colon does.
  // "Example:%20alice" gives "Example" and "alice"; without a colon the whole label is the
  // account.
  if (const std::size_t colon = label.find(':'); colon != std::string::npos) {
    settings.issuer = label.substr(0, colon);
    settings.account = label.substr(colon + 1);
    while (!settings.account.empty() && settings.account.front() == ' ') settings.account.erase(0, 1);
  } else {
    settings.account = label;
  }
  std::optional<std::string> secret;
  bool seen[4] = {};  // issuer, algorithm, digits, period
  // After the last pair, at becomes one more than the query's size, which ends the loop. A
  // trailing & leaves at equal to the size and yields one empty pair, which is skipped.
  for (std::size_t at = 0; at <= query.size() && !query.empty();) {
    const std::size_t amp = query.find('&', at);
    const std::string_view pair =
        query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    at = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    const std::string_view raw =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // The secret needs no slot in seen, because its optional already tells whether it was given.
    const auto once = [&](int index, const char* name) {
      if (seen[index]) Refuse(std::string("the URI gives the ") + name + " twice");
      seen[index] = true;
    };
    if (SameIgnoringCase(key, "secret")) {
      if (secret) Refuse("the URI gives the secret twice");
      secret = NormalisedSecret(PercentDecoded(raw, "secret"));
    } else if (SameIgnoringCase(key, "issuer")) {
      once(0, "issuer");
      // Replaces the issuer taken from the label, so the parameter wins when the two differ.
      settings.issuer = PercentDecoded(raw, "issuer");
    } else if (SameIgnoringCase(key, "algorithm")) {
      once(1, "algorithm");
      const std::string name = PercentDecoded(raw, "algorithm");
      const std::optional<OtpAlgorithm> algorithm = OtpAlgorithmNamed(name);
      if (!algorithm) Refuse("the algorithm must be SHA1, SHA256 or SHA512, not \"" + name + "\"");
      settings.algorithm = *algorithm;
    } else if (SameIgnoringCase(key, "digits")) {
      once(2, "digits");
      // Read without percent-decoding: digits written as escapes give -1 and are refused. Decoding
      // happens just for the message.
      const int digits = WholeNumber(raw);
      if (digits < kMinOtpDigits || digits > kMaxOtpDigits) {
        Refuse("the digits must be 6, 7 or 8, not \"" + PercentDecoded(raw, "digits") + "\"");
      }
      settings.digits = digits;
    } else if (SameIgnoringCase(key, "period")) {
      once(3, "period");
      const int period = WholeNumber(raw);
      if (period < 1 || period > kMaxOtpPeriod) {
        Refuse("the period must be whole seconds from 1 to " + std::to_string(kMaxOtpPeriod) + ", not \"" +
               PercentDecoded(raw, "period") + "\"");
      }
      settings.period = period;
    }
    // Other parameters (an image, a colour) say nothing about the codes.
  }
  if (!secret) Refuse("the URI has no secret");
  settings.secret = std::move(*secret);
  Check(settings);
  return settings;
}

OneTimePassword OneTimePasswordOfSecret(std::string_view base32, OtpAlgorithm algorithm, int digits,
                                        int period) {
  OneTimePassword settings;
  settings.secret = NormalisedSecret(base32);
  settings.algorithm = algorithm;
  settings.digits = digits;
  settings.period = period;
  Check(settings);
  return settings;
}

std::string OneTimePasswordUri(const OneTimePassword& settings) {
  Check(settings);
  std::string uri = "otpauth://totp/";
  if (!settings.issuer.empty()) uri += PercentEncoded(settings.issuer) + ":";
  // The secret goes in as it stands, since the base32 letters and digits need no escape.
  uri += PercentEncoded(settings.account) + "?secret=" + settings.secret;
  if (!settings.issuer.empty()) uri += "&issuer=" + PercentEncoded(settings.issuer);
  uri += std::string("&algorithm=") + NameOf(settings.algorithm) +
         "&digits=" + std::to_string(settings.digits) + "&period=" + std::to_string(settings.period);
  return uri;
}

OneTimeCode OneTimeCodeAt(const OneTimePassword& settings, std::time_t now) {
  Check(settings);
  const WipedBytes secret = DecodedSecret(settings.secret);
  // No flag means SHA1, which is liboath's default.
  const int flags = settings.algorithm == OtpAlgorithm::Sha256   ? OATH_TOTP_HMAC_SHA256
                    : settings.algorithm == OtpAlgorithm::Sha512 ? OATH_TOTP_HMAC_SHA512
                                                                 : 0;
  // Room for eight digits and the closing zero; Check has already limited the digits, so the code
  // fits.
  char code[kMaxOtpDigits + 1] = {};
  const int result = oath_totp_generate2(reinterpret_cast<const char*>(secret.data()), secret.size(), now,
                                         static_cast<unsigned>(settings.period), 0,
                                         static_cast<unsigned>(settings.digits), flags, code);
  if (result != OATH_OK) Refuse(std::string("no code can be made: ") + oath_strerror(result));
  // Seconds since the current step began, kept non-negative for times before 1970. With a period
  // of 30, now 59 gives 29 and leaves 1 second, 60 gives 0 and leaves 30, and -1 gives 29.
  const std::time_t into = ((now % settings.period) + settings.period) % settings.period;
  OneTimeCode made{code, settings.period - static_cast<int>(into)};
  WipeMemory(code, sizeof code);
  return made;
}

std::optional<std::string> OneTimePasswordUriIn(std::string_view fieldsText) {
  std::vector<CustomField> fields = ParseCustomFields(fieldsText);
  std::optional<std::string> uri;
  for (const CustomField& field : fields) {
    // With several fields of this name the last one wins.
    if (field.name == kOneTimePasswordField) uri = field.value;
  }
  WipeCustomFields(fields);
  return uri;
}

// Rewrites the parsed list and formats it again. Should the name occur more than once, each such
// field gets the new URI, or all of them go when uri is empty.
std::string WithOneTimePasswordUri(std::string_view fieldsText, std::string_view uri) {
  std::vector<CustomField> fields = ParseCustomFields(fieldsText);
  bool set = false;
  for (auto it = fields.begin(); it != fields.end();) {
    if (it->name != kOneTimePasswordField) {
      ++it;
    } else if (uri.empty()) {
      WipeText(it->value);
      it = fields.erase(it);
    } else {
      // The old URI holds a secret, so it is wiped before the assignment, which may move the text
      // to another buffer.
      WipeText(it->value);
      it->value = std::string(uri);
      it->isProtected = true;
      set = true;
      ++it;
    }
  }
  if (!uri.empty() && !set) fields.push_back({kOneTimePasswordField, std::string(uri), true});
  std::string text = FormatCustomFields(fields);
  WipeCustomFields(fields);
  return text;
}

}  // namespace kelvane

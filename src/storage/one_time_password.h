#pragma once
// Time-based one-time passwords (RFC 6238): the settings an otpauth://totp/ URI carries, and the
// code they give at a moment. An entry keeps its URI in the protected custom field "otp"
// (custom_fields.h). The codes come from liboath.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

enum class OtpAlgorithm { Sha1, Sha256, Sha512 };

struct OneTimePassword {
  std::string secret;  // base32, upper case, without spaces or padding
  std::string issuer, account;
  OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
  int digits = 6;   // 6 to 8
  int period = 30;  // seconds, at least 1
};

inline constexpr char kOneTimePasswordField[] = "otp";
inline constexpr int kMinOtpDigits = 6, kMaxOtpDigits = 8;
// A day: longer steps are no longer one-time passwords in any use seen.
inline constexpr int kMaxOtpPeriod = 86400;

// Reads an otpauth://totp/LABEL?secret=...&issuer=...&algorithm=...&digits=...&period=... URI.
// Throws EConvertError naming the part that is wrong (the secret's value is never in the message).
OneTimePassword ParseOneTimePasswordUri(std::string_view uri);
// The settings with a base32 secret as a user types it (spaces, lower case and padding allowed),
// checked as a URI's are. Throws EConvertError naming the part.
OneTimePassword OneTimePasswordOfSecret(std::string_view base32, OtpAlgorithm algorithm, int digits,
                                        int period);
// The URI of checked settings, with every parameter written out.
std::string OneTimePasswordUri(const OneTimePassword& settings);

// "SHA1", "SHA256", "SHA512" (letter case ignored, "SHA-256" too); nullopt for anything else.
std::optional<OtpAlgorithm> OtpAlgorithmNamed(std::string_view name);

struct OneTimeCode {
  std::string code;  // the digits, zero-padded
  int secondsLeft;   // until the next code, 1 to period
};
// The code at the moment now (seconds since 1970). Throws EConvertError for settings that do not check.
OneTimeCode OneTimeCodeAt(const OneTimePassword& settings, std::time_t now);

// The URI in the "otp" field of a custom-fields text (the Fields value), or nullopt when there is
// none. Throws EConvertError when the text is no custom-fields list.
std::optional<std::string> OneTimePasswordUriIn(std::string_view fieldsText);
// The custom-fields text with the "otp" field set to uri (protected, where it was or last), or
// removed when uri is empty; the other fields stay as they are, in their order.
std::string WithOneTimePasswordUri(std::string_view fieldsText, std::string_view uri);

}  // namespace kelvane

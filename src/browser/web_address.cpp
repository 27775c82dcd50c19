#include "browser/web_address.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane {

namespace {

constexpr int kNoPort = -1;
constexpr int kHighestPort = 65535;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  c = AsciiLower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// What browsers do before they read an address: C0 controls and spaces around it go, and so do
// tabs and line breaks anywhere in it.
std::string Cleaned(std::string_view text) {
  const auto isControlOrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isControlOrSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isControlOrSpace(text.back())) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return cleaned;
}

// The position of the colon after a leading scheme ("https:"), or npos.
size_t SchemeColon(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text[0])) return std::string_view::npos;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') break;
  }
  return std::string_view::npos;
}

// -- Hosts --------------------------------------------------------------------------------------

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// An IPv4 part: decimal, octal with a leading 0, or hexadecimal after 0x. Values beyond 32 bits are
// held at 2^32, which no part may reach.
std::optional<uint64_t> Ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr uint64_t kBeyond = uint64_t{1} << 32;
  uint64_t value = 0;
  for (const char c : part) {
    const int digit = HexValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, kBeyond);
  }
  return value;
}

// The labels of a host that is read as an IPv4 address, without the empty one a trailing dot gives.
std::vector<std::string_view> Ipv4Parts(std::string_view host) {
  std::vector<std::string_view> parts = SplitAt(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// A host whose last label is a number is an IPv4 address to browsers, or no host at all.
bool EndsInANumber(std::string_view host) {
  const std::string_view last = Ipv4Parts(host).back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), IsAsciiDigit)) return true;
  return Ipv4Number(last).has_value();
}

std::optional<std::string> ParseIpv4(std::string_view host) {
  const std::vector<std::string_view> parts = Ipv4Parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<uint64_t> number = Ipv4Number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the others leave.
  if (numbers.back() >= uint64_t{1} << (8 * (5 - numbers.size()))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
         std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

// In brackets, compressed at the first longest run of two or more zero pieces, in lower case.
std::optional<std::string> ParseIpv6(std::string_view inside) {
  std::array<unsigned char, 16> bytes{};
  if (inside.find('\0') != std::string_view::npos) return std::nullopt;
  if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  size_t runStart = pieces.size(), runLength = 1;
  for (size_t i = 0; i < pieces.size();) {
    size_t end = i;
    while (end < pieces.size() && pieces[end] == 0) ++end;
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    i = end > i ? end : i + 1;
  }
  std::string text = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == runStart) {
      text += i == 0 ? "::" : ":";
      i += runLength - 1;
      continue;
    }
    std::string piece;
    for (unsigned value = pieces[i]; piece.empty() || value; value >>= 4) piece.insert(piece.begin(), kHex[value & 15]);
    text += piece;
    if (i + 1 < pieces.size()) text += ':';
  }
  return text + ']';
}

// UTS #46 without transitional mapping (so "ß" stays "ß"), as browsers do. Plain ASCII labels are
// only lower-cased, so that names such as "-a" or "a--b", which browsers accept, stay valid; ASCII
// labels in punycode must decode.
std::optional<std::string> DomainToAscii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    char* converted = nullptr;
    const int result = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()),
                                      reinterpret_cast<uint8_t**>(&converted), IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(converted, &idn2_free);
    if (result != IDN2_OK || !converted) return std::nullopt;
    return AsciiLower(converted);
  };
  if (!ascii) return lookup(domain);
  std::string lower = AsciiLower(domain);
  for (const std::string_view label : SplitAt(lower, '.')) {
    if (label.starts_with("xn--") && !lookup(std::string(label))) return std::nullopt;
  }
  return lower;
}

bool IsForbiddenInDomain(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

struct Host {
  std::string text;  // as browsers write it
  bool isIpAddress = false;
};

std::optional<Host> ParseHost(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    std::optional<std::string> address = ParseIpv6(text.substr(1, text.size() - 2));
    if (!address) return std::nullopt;
    return Host{std::move(*address), true};
  }
  // Checked before IDNA as well, which would read no further than a NUL.
  const std::string decoded = PercentDecoded(text);
  if (std::any_of(decoded.begin(), decoded.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && IsForbiddenInDomain(c); })) {
    return std::nullopt;
  }
  const std::optional<std::string> domain = DomainToAscii(decoded);
  if (!domain || domain->empty() || std::any_of(domain->begin(), domain->end(), IsForbiddenInDomain)) {
    return std::nullopt;
  }
  if (!EndsInANumber(*domain)) return Host{*domain, false};
  std::optional<std::string> address = ParseIpv4(*domain);
  if (!address) return std::nullopt;
  return Host{std::move(*address), true};
}

// -- Path, query and fragment -------------------------------------------------------------------

void AppendEncoded(std::string& out, std::string_view text, std::string_view alsoEncoded) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e || alsoEncoded.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

bool IsSingleDot(std::string_view segment) { return segment == "." || EqualsIgnoringCase(segment, "%2e"); }
bool IsDoubleDot(std::string_view segment) {
  return segment == ".." || EqualsIgnoringCase(segment, ".%2e") || EqualsIgnoringCase(segment, "%2e.") ||
         EqualsIgnoringCase(segment, "%2e%2e");
}

// What follows the authority: it starts with "/", "\", "?", "#" or is empty.
std::string SerializedPathQueryFragment(std::string_view rest) {
  const size_t fragmentStart = rest.find('#');
  const size_t queryStart = rest.substr(0, fragmentStart).find('?');
  std::string_view path = rest.substr(0, std::min(queryStart, fragmentStart));
  if (!path.empty()) path.remove_prefix(1);  // the separator that ended the authority

  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t end = path.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    const std::string_view segment = path.substr(start, last ? std::string_view::npos : end - start);
    if (IsDoubleDot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (IsSingleDot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      AppendEncoded(encoded, segment, " \"#<>?`{}");
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    start = end + 1;
  }
  std::string text;
  for (const std::string& segment : segments) text += '/' + segment;
  if (queryStart != std::string_view::npos) {
    text += '?';
    AppendEncoded(text, rest.substr(queryStart + 1, fragmentStart == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : fragmentStart - queryStart - 1),
                  " \"#<>'");
  }
  if (fragmentStart != std::string_view::npos) {
    text += '#';
    AppendEncoded(text, rest.substr(fragmentStart + 1), " \"<>`");
  }
  return text;
}

// -- Whole addresses ----------------------------------------------------------------------------

struct WebAddress {
  bool secure = false;
  Host host;
  int namedPort = kNoPort;  // as written, also when it is the scheme's default
  std::string pathQueryFragment;

  int DefaultPort() const { return secure ? 443 : 80; }
  int Port() const { return namedPort == kNoPort ? DefaultPort() : namedPort; }
  std::string Site() const {
    return namedPort == kNoPort || namedPort == DefaultPort() ? host.text : host.text + ':' + std::to_string(namedPort);
  }
};

std::optional<WebAddress> ParseWebAddress(std::string_view input) {
  const std::string text = Cleaned(input);
  const size_t colon = SchemeColon(text);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = AsciiLower(std::string_view(text).substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  WebAddress address;
  address.secure = scheme == "https";

  // Any number of slashes and backslashes lead to the authority, and the first of "/", "\", "?"
  // or "#" ends it.
  size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  const size_t end = std::min(text.find_first_of("/\\?#", start), text.size());
  std::string_view authority = std::string_view(text).substr(start, end - start);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  size_t portColon = std::string_view::npos;
  bool inBrackets = false;
  for (size_t i = 0; i < authority.size() && portColon == std::string_view::npos; ++i) {
    if (authority[i] == '[') inBrackets = true;
    if (authority[i] == ']') inBrackets = false;
    if (authority[i] == ':' && !inBrackets) portColon = i;
  }
  const std::string_view hostText = authority.substr(0, portColon);
  if (hostText.empty()) return std::nullopt;
  if (portColon != std::string_view::npos) {
    const std::string_view portText = authority.substr(portColon + 1);
    if (!std::all_of(portText.begin(), portText.end(), IsAsciiDigit)) return std::nullopt;
    if (!portText.empty()) {
      int port = 0;
      for (const char digit : portText) {
        port = port * 10 + (digit - '0');
        if (port > kHighestPort) return std::nullopt;
      }
      address.namedPort = port;
    }
  }
  std::optional<Host> host = ParseHost(hostText);
  if (!host) return std::nullopt;
  address.host = std::move(*host);
  address.pathQueryFragment = SerializedPathQueryFragment(std::string_view(text).substr(end));
  return address;
}

// Hosts are compared without the trailing dot that names the DNS root.
std::string ComparedHost(std::string host) {
  if (host.ends_with('.')) host.pop_back();
  return host;
}

// The newer of the list built into libpsl and the distribution's (package publicsuffix); never
// fetched from the network.
const psl_ctx_t* PublicSuffixList() {
  static const std::unique_ptr<psl_ctx_t, decltype(&psl_free)> latest(psl_latest(nullptr), &psl_free);
  return latest ? latest.get() : psl_builtin();
}

// ICANN's suffixes and the private ones ("github.io"); a host under no listed suffix counts as
// one when it has a single label.
bool IsPublicSuffix(const std::string& host) {
  const psl_ctx_t* list = PublicSuffixList();
  return !list || psl_is_public_suffix2(list, host.c_str(), PSL_TYPE_ANY) != 0;
}

enum class EntryScheme { Any, Http, Https };

// What of an entry's URL the page match compares.
struct EntrySite {
  EntryScheme scheme = EntryScheme::Any;
  std::string host;
  bool hostIsIpAddress = false;
  int port = kNoPort;  // the entry names none
};

// Digits up to the end or the start of a path, query or fragment: "8080/x" after "host:".
bool StartsWithPort(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsAsciiDigit(rest[i])) ++i;
  return i == rest.size() || std::string_view("/\\?#").find(rest[i]) != std::string_view::npos;
}

// Entries are typed by hand: "https://bank.example/login", "bank.example", "host:8080/x". With a
// scheme they are read as the browser reads them when the entry's site is opened; without one as
// the http address they are opened as.
std::optional<EntrySite> ParseEntry(std::string_view typed) {
  const std::string text = Cleaned(typed);
  if (text.empty()) return std::nullopt;
  EntrySite site;
  std::optional<WebAddress> address;
  const size_t colon = SchemeColon(text);
  const std::string scheme =
      colon == std::string_view::npos ? std::string() : AsciiLower(std::string_view(text).substr(0, colon));
  if (scheme == "https" || scheme == "http") {
    site.scheme = scheme == "https" ? EntryScheme::Https : EntryScheme::Http;
    address = ParseWebAddress(text);
  } else if (colon != std::string_view::npos && !StartsWithPort(std::string_view(text).substr(colon + 1))) {
    return std::nullopt;  // mailto:, ftp:, javascript: and the like name no web site
  } else {
    address = ParseWebAddress("http://" + text);
  }
  if (!address) return std::nullopt;
  site.host = ComparedHost(address->host.text);
  site.hostIsIpAddress = address->host.isIpAddress;
  site.port = address->namedPort;
  return site;
}

}  // namespace

std::optional<WebPage> WebPage::Parse(std::string_view url) {
  std::optional<WebAddress> address = ParseWebAddress(url);
  if (!address) return std::nullopt;
  WebPage page;
  page.site_ = address->Site();
  page.address_ = (address->secure ? "https://" : "http://") + page.site_ + address->pathQueryFragment;
  page.host_ = ComparedHost(address->host.text);
  page.hostIsIpAddress_ = address->host.isIpAddress;
  page.secure_ = address->secure;
  page.port_ = address->Port();
  if (!page.hostIsIpAddress_) {
    if (const psl_ctx_t* list = PublicSuffixList()) {
      if (const char* domain = psl_registrable_domain(list, page.host_.c_str()))
        page.registrableDomain_ = domain;
    }
  }
  return page;
}

// Whether an entry's URL cannot name a host under domain, seen without reading it as an address:
// plain ASCII with no percent sign, tab or line break (each of which can spell a host otherwise)
// that does not contain the domain in any letter case.
static bool PlainlyLacks(std::string_view entryUrl, std::string_view domain) {
  if (domain.empty()) return false;
  for (const char c : entryUrl) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || c == '\t' || c == '\n' || c == '\r')
      return false;
  }
  const auto sameLetter = [](char a, char b) { return AsciiLower(a) == b; };
  return std::search(entryUrl.begin(), entryUrl.end(), domain.begin(), domain.end(), sameLetter) ==
         entryUrl.end();
}

std::optional<WebPage::SiteMatch> WebPage::Match(std::string_view entryUrl) const {
  if (PlainlyLacks(entryUrl, registrableDomain_)) return std::nullopt;
  const std::optional<EntrySite> entry = ParseEntry(entryUrl);
  if (!entry) return std::nullopt;
  if (entry->scheme == EntryScheme::Https && !secure_) return std::nullopt;
  if (entry->port != kNoPort && entry->port != port_) return std::nullopt;
  if (entry->host == host_) return SiteMatch::ExactHost;
  if (!entry->hostIsIpAddress && !hostIsIpAddress_ && host_.ends_with('.' + entry->host) &&
      !IsPublicSuffix(entry->host)) {
    return SiteMatch::ParentDomain;
  }
  return std::nullopt;
}

}  // namespace kelvane

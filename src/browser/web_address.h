#pragma once
// Web addresses as the browser link takes them from the browser and compares them with password
// entries. Addresses are read the way browsers read them (the WHATWG URL rules): a backslash ends
// the authority as a slash does, the user-info is everything before the authority's last "@",
// tabs and line breaks are dropped, and hosts come in the form browsers resolve (IDNA ASCII, lower
// case, IPv4 in dotted decimal, IPv6 compressed). Only http and https pages count, and the
// user-info part is never kept. Qt-free, so that whatever matches pages to entries matches here.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// The page the browser shows, reduced to what the program may offer, store, show and match.
class WebPage {
 public:
  // Nothing unless url (UTF-8) is an http or https address with a host that browsers accept.
  static std::optional<WebPage> Parse(std::string_view url);

  // The address without its user-info part, as browsers write it (ASCII).
  const std::string& Address() const { return address_; }
  // host[:port] as the address names it, without user-info: what the add-site question shows.
  const std::string& Site() const { return site_; }

  // Whether a password entry's URL (UTF-8, read as the browser would read it) names this page's site:
  // - the entry's host equals the page's host, or is a parent domain of it (labels in front of
  //   the entry's host are fine, anything after it is not); an entry for a public suffix by the
  //   public-suffix list ("co.uk", "github.io", a single label) and an IP address match only
  //   themselves;
  // - an entry that names https matches https pages only; one that names http matches http and
  //   https pages (the same site, secured); one without a scheme matches both; any other scheme
  //   never matches;
  // - an entry that names a port matches only pages on that port (the scheme's default when the
  //   page names none); one without a port matches any port;
  // - user-info and path of the entry play no part.
  bool BelongsTo(std::string_view entryUrl) const { return Match(entryUrl).has_value(); }

  // How an entry that BelongsTo this page names it: its very host first, a parent domain after.
  enum class SiteMatch { ExactHost = 0, ParentDomain = 1 };
  // The rule of BelongsTo, with the kind of match; nothing when the entry does not belong here.
  std::optional<SiteMatch> Match(std::string_view entryUrl) const;

 private:
  std::string address_;
  std::string site_;
  std::string host_;  // compared without a trailing dot
  bool hostIsIpAddress_ = false;
  bool secure_ = false;
  int port_ = 0;
  // The page host's registrable domain ("bank.example" of "www.bank.example"), lower-case ASCII;
  // empty for an IP address or a host under no listed suffix. An entry that matches must contain
  // it, which lets the match skip most entries of a large vault without reading their URL fully.
  std::string registrableDomain_;
};

}  // namespace kelvane

#pragma once
// Web addresses as the browser link takes them from the browser and compares them with password
// entries: only http and https pages count, any user:password@ part is dropped, and hosts are
// compared in one form (IDNA ASCII, lower case, without a trailing dot).
#include <optional>

#include <QString>

namespace kelvane {

// The page the browser shows, reduced to what the program may offer, store, show and match.
class WebPage {
 public:
  // Nothing unless url is an http or https address with a host.
  static std::optional<WebPage> Parse(const QString& url);

  // The address without its user-info part, fully encoded (ASCII).
  const QString& Address() const { return address_; }
  // host[:port] as the address names it, without user-info: what the add-site question shows.
  const QString& Site() const { return site_; }

  // Whether a password entry's URL names this page's site:
  // - the entry's host equals the page's host, or is a parent domain of it (labels in front of
  //   the entry's host are fine, anything after it is not); a parent domain needs two labels at
  //   least, and an IP address matches only itself;
  // - an entry that names https matches https pages only; one that names http matches http and
  //   https pages (the same site, secured); one without a scheme matches both; any other scheme
  //   never matches;
  // - an entry that names a port matches only pages on that port (the scheme's default when the
  //   page names none); one without a port matches any port;
  // - user-info and path of the entry play no part.
  bool BelongsTo(const QString& entryUrl) const;

 private:
  QString address_;
  QString site_;
  QString host_;
  bool secure_ = false;
  int port_ = 0;
};

}  // namespace kelvane

#include "browser/web_address.h"

#include <QUrl>

namespace kelvane {

namespace {

enum class EntryScheme { Any, Http, Https };

// What of an entry's URL the page match compares.
struct EntrySite {
  EntryScheme scheme = EntryScheme::Any;
  QString host;
  int port = -1;  // -1: the entry names none
};

// One form for every host: IDNA ASCII (QUrl also lower-cases it), without a trailing dot.
QString NormalHost(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host;
}

// An IPv6 address, or an IPv4 one (a host whose last label is a number, as browsers read it).
bool IsIpAddress(const QString& host) {
  if (host.contains(QLatin1Char(':'))) return true;
  const QStringView last = QStringView(host).mid(host.lastIndexOf(QLatin1Char('.')) + 1);
  if (last.isEmpty()) return false;
  for (const QChar c : last) {
    if (!c.isDigit()) return false;
  }
  return true;
}

bool IsSchemeChar(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The length of a leading "word:" that could be a scheme, or -1.
qsizetype SchemeLength(const QString& text) {
  if (text.isEmpty() || !text[0].isLetter() || text[0].unicode() > 0x7f) return -1;
  for (qsizetype i = 1; i < text.size(); ++i) {
    if (text[i] == QLatin1Char(':')) return i;
    if (!IsSchemeChar(text[i])) return -1;
  }
  return -1;
}

// Digits up to the end or the start of a path, query or fragment: "8080/x" after "host:".
bool StartsWithPort(QStringView rest) {
  qsizetype i = 0;
  while (i < rest.size() && rest[i].isDigit() && rest[i].unicode() < 0x80) ++i;
  return i == rest.size() || rest[i] == QLatin1Char('/') || rest[i] == QLatin1Char('?') ||
         rest[i] == QLatin1Char('#');
}

// Entries are typed by hand: "https://bank.example/login", "bank.example", "host:8080/x".
// Browsers read a backslash in a web address as a slash, and so does the match.
std::optional<EntrySite> ParseEntry(const QString& typed) {
  QString text = typed.trimmed();
  text.remove(QLatin1Char('\t'));
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char('\r'));
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (text.isEmpty()) return std::nullopt;

  EntrySite site;
  QUrl url;
  const qsizetype colon = SchemeLength(text);
  const QStringView rest = colon >= 0 ? QStringView(text).mid(colon + 1) : QStringView();
  if (colon >= 0 && rest.startsWith(QLatin1String("//"))) {
    const QString scheme = text.left(colon).toLower();
    if (scheme == QLatin1String("https")) site.scheme = EntryScheme::Https;
    else if (scheme == QLatin1String("http")) site.scheme = EntryScheme::Http;
    else return std::nullopt;
    url = QUrl(text);
  } else if (colon >= 0 && !StartsWithPort(rest)) {
    return std::nullopt;  // mailto:, javascript: and the like name no web site
  } else {
    url = QUrl(QLatin1String("//") + text);
  }
  if (!url.isValid()) return std::nullopt;
  site.host = NormalHost(url);
  if (site.host.isEmpty()) return std::nullopt;
  site.port = url.port();
  return site;
}

}  // namespace

std::optional<WebPage> WebPage::Parse(const QString& url) {
  const QUrl parsed(url.trimmed());
  if (!parsed.isValid()) return std::nullopt;
  const QString scheme = parsed.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  WebPage page;
  page.host_ = NormalHost(parsed);
  if (page.host_.isEmpty()) return std::nullopt;
  page.secure_ = scheme == QLatin1String("https");
  page.port_ = parsed.port(page.secure_ ? 443 : 80);
  const QUrl withoutUser = parsed.adjusted(QUrl::RemoveUserInfo);
  page.address_ = withoutUser.toString(QUrl::FullyEncoded);
  page.site_ = withoutUser.authority(QUrl::FullyEncoded);
  return page;
}

bool WebPage::BelongsTo(const QString& entryUrl) const {
  const std::optional<EntrySite> entry = ParseEntry(entryUrl);
  if (!entry) return false;
  if (entry->scheme == EntryScheme::Https && !secure_) return false;
  if (entry->port >= 0 && entry->port != port_) return false;
  if (entry->host == host_) return true;
  return !IsIpAddress(entry->host) && entry->host.contains(QLatin1Char('.')) &&
         host_.endsWith(QLatin1Char('.') + entry->host);
}

}  // namespace kelvane

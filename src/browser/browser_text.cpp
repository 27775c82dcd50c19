/*
 * Stateless string functions for addresses, command lines and link replies. The first three need
 * one or two plain searches, while ParseReplyList scans the reply once from left to right. None of
 * them reports an error: malformed text still gives a result.
 */
#include "browser/browser_text.h"

namespace kelvane {

QString ExtractHost(const QString& url) {
  QString host = url;
  const qsizetype scheme_end = host.indexOf(QLatin1String("://"));
  if (scheme_end >= 0) host.remove(0, scheme_end + 3);
  const qsizetype slash = host.indexOf(QLatin1Char('/'));
  if (slash >= 0) host.truncate(slash);
  return host;
}

bool IsHttpUrl(const QString& text) {
  return text.contains(QLatin1String("http://"), Qt::CaseSensitive);
}

QString FirstField(const QString& text, const QString& separator) {
  const qsizetype at = text.indexOf(separator);
  return at >= 0 ? text.left(at) : text;
}

namespace {

bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

}  // namespace

QStringList ParseReplyList(const QString& reply) {
  QStringList items;
  const qsizetype n = reply.size();
  qsizetype pos = 0;
  auto skip_blanks = [&] {
    while (pos < n && IsBlank(reply[pos])) ++pos;
  };
  skip_blanks();
  while (pos < n) {
    QString item;
    if (reply[pos] == QLatin1Char('"')) {
      ++pos;
      // A quote that never closes runs to the end of the reply, and what it gathered still counts
      // as an item.
      while (pos < n) {
        if (reply[pos] == QLatin1Char('"')) {
          if (pos + 1 < n && reply[pos + 1] == QLatin1Char('"')) {
            item += QLatin1Char('"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item += reply[pos++];
      }
    } else {
      const qsizetype start = pos;
      while (pos < n && !IsBlank(reply[pos]) && reply[pos] != QLatin1Char(',')) ++pos;
      item = reply.mid(start, pos - start);
    }
    items << item;
    skip_blanks();
    // The comma is optional, so a blank alone also separates items: "a b" gives two.
    if (pos < n && reply[pos] == QLatin1Char(',')) {
      ++pos;
      skip_blanks();
    }
  }
  return items;
}

}  // namespace kelvane

#pragma once
// Text rules of the browser link: host of a URL, which URLs go to the browser, and the comma
// list in which the browser names its current page.
#include <QString>
#include <QStringList>

namespace kelvane {

// Drops everything up to and including the first "://", then cuts before the first "/".
// Port, user name and letter case stay: "http://name:8080/a" gives "name:8080".
QString ExtractHost(const QString& url);

// True when "http://" occurs anywhere in text (case-sensitive).
bool IsHttpUrl(const QString& text);

// The text before the first occurrence of separator (a whole string), or all of text.
QString FirstField(const QString& text, const QString& separator);

// Splits a reply such as "\"http://a/\",\"A \"\"quoted\"\" title\"" into its items. Codes 1 to
// 32 are blanks; a quoted item runs to its closing quote with "" standing for one quote; any
// other item ends at a blank or comma; ",," gives an empty item; a trailing comma adds none.
QStringList ParseReplyList(const QString& reply);

}  // namespace kelvane

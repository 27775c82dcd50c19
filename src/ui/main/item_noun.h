#pragma once
// The item noun of the main window's tabs, built into hints and messages.
#include <QString>

class QTabBar;

namespace kelvane {

// A tab caption without its last character, in lower case: "Passwords" gives "password",
// "Credit Cards" gives "credit card".
QString ItemNounOf(const QString& tabCaption);
// The item noun of the current tab of tabSet.
QString ItemNoun(const QTabBar& tabSet);

}  // namespace kelvane

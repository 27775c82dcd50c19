#pragma once
// The order of names that the user reads in lists of names (category names in the tree and in the
// printed listings): the desktop's locale-aware collation, in which letter case only breaks ties.
#include <QCollator>
#include <QString>

namespace kelvane {

// Made once, from the locale in force at first use; the C locale, which would compare code
// units, stands for the common English order.
const QCollator& NameCollator();

// True when a comes before b.
inline bool NameBefore(const QString& a, const QString& b) { return NameCollator().compare(a, b) < 0; }

}  // namespace kelvane

/*
 * Supplies the one shared collator through which NameBefore compares.
 */
#include "platform/name_order.h"

#include <QLocale>

namespace kelvane {

const QCollator& NameCollator() {
  static const QCollator collator = [] {
    const QLocale system;
    QCollator c{system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system};
    // With case ignored, "Mail" and "mail" would compare equal and have no fixed order.
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  return collator;
}

}  // namespace kelvane

/*
 * Derives nouns from tab captions by cutting one character, with an empty caption left empty.
 */
#include "ui/main/item_noun.h"

#include <QTabBar>

namespace kelvane {

QString ItemNounOf(const QString& tabCaption) { return tabCaption.chopped(tabCaption.isEmpty() ? 0 : 1).toLower(); }

QString ItemNoun(const QTabBar& tabSet) { return ItemNounOf(tabSet.tabText(tabSet.currentIndex())); }

}  // namespace kelvane

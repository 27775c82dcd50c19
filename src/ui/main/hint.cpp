/*
 * Keeps hints and tags as dynamic properties, so plain Qt objects can carry them without a
 * subclass.
 */
#include "ui/main/hint.h"

#include <QAction>
#include <QVariant>

namespace kelvane {

void SetHint(QAction* action, const QString& hint) {
  // For "Export|Write" the bar is at 6: left(6) gives "Export", mid(7) gives "Write".
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  action->setProperty("hint", hint);
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QString HintOf(const QAction* action) { return action->property("hint").toString(); }

void SetTag(QObject* object, int tag) { object->setProperty("tag", tag); }

int TagOf(const QObject* object) { return object->property("tag").toInt(); }

}  // namespace kelvane

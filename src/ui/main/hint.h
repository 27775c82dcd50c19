#pragma once
// Hints and tags of menu items and tool buttons.
//
// A hint "short|long" gives the tool tip (short part) and the status-bar text (long part); a hint
// without a bar is both. The whole hint stays readable as the "hint" property so that commands can
// rewrite it from the current tab. A tag is the small integer a shared handler reads to tell the
// items it serves apart (the "tag" property; 0 when unset).
#include <QString>

class QAction;
class QObject;

namespace kelvane {

void SetHint(QAction* action, const QString& hint);
QString HintOf(const QAction* action);

void SetTag(QObject* object, int tag);
int TagOf(const QObject* object);

}  // namespace kelvane

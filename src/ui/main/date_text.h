#pragma once
// Dates as the main window shows them and takes them: the system's short date form, with the
// year in four digits. The lists and the entry dialogs both use it, so a date reads the same in
// both places.
#include <QString>

namespace kelvane {

// The system's short date form, with a four-digit year.
QString ShortDateFormat();
// The text of a date field's day number.
QString DateText(int dayNumber);
// The day number of a text in that form; EConvertError naming the text when it is not a date.
int ParseDateText(const QString& text);

}  // namespace kelvane

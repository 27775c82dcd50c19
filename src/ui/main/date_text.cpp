#include "ui/main/date_text.h"

#include <cstdint>

#include <QDate>
#include <QLocale>

#include "storage/day_number.h"
#include "storage/errors.h"

namespace kelvane {

QString ShortDateFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // Two-digit years would put dates into the wrong century when read back.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

QString DateText(int dayNumber) {
  // Day numbers count from 1 January of the year 1, which is Julian day 1721426.
  return QLocale().toString(QDate::fromJulianDay(std::int64_t{dayNumber} + 1721425), ShortDateFormat());
}

int ParseDateText(const QString& text) {
  const QDate date = QLocale().toDate(text.trimmed(), ShortDateFormat());
  const auto refuse = [&] { return EConvertError("'" + text.toStdString() + "' is not a valid date"); };
  if (!date.isValid()) throw refuse();
  try {
    return DayNumberFromDate(date.year(), static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()));
  } catch (const EConvertError&) {
    throw refuse();
  }
}

}  // namespace kelvane

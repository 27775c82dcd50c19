/*
 * Converts between calendar dates and 32-bit day numbers, and between day numbers and text.
 * DayNumberFromDate relies on std::chrono and takes the years 1 to 9999, while FormatDayNumber and
 * ParseDayNumber use the integer arithmetic of CivilFromDayNumber and its inverse
 * DayNumberFromCivil, since 32-bit day numbers reach millions of years either way. Both routes
 * must keep agreeing that day 1 is 0001-01-01. Nothing here holds state between calls.
 */
#include "storage/day_number.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "storage/errors.h"

namespace kelvane {
namespace {

using namespace std::chrono;

// The day before 0001-01-01, so that subtracting it gives 1 for that date.
constexpr sys_days kDayZero = sys_days(year(1) / January / 1) - days(1);

// The proleptic Gregorian calendar over the whole 32-bit range of day numbers, which reaches
// far beyond the years std::chrono::year holds. Days count from 1 March of year 0 here, so that
// a leap day is the last day of a (March-based) year.
constexpr std::int64_t kDaysPerEra = 146097;
constexpr std::int64_t kDayOneFromMarchZero = 306;  // 0000-03-01 to 0001-01-01

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Rounds down for a positive b, where plain division rounds towards zero: FloorDiv(-1, 400) is -1.
// This keeps the day and year within an era non-negative for dates before March of year 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

CivilDate CivilFromDayNumber(std::int32_t dayNumber) {
  // Widened before the subtraction, which would overflow 32 bits for the smallest day number.
  const std::int64_t z = std::int64_t{dayNumber} - 1 + kDayOneFromMarchZero;
  const std::int64_t era = FloorDiv(z, kDaysPerEra);
  const std::int64_t dayOfEra = z - era * kDaysPerEra;
  // Removes the leap days before dividing by 365. On an era's last day, 146096, this gives (146096
  // - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too many.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, month lengths repeat in runs of 153 days per five months. Day 60 gives 302 /
  // 153 = 1 (April), and the next line gives 60 - 31 + 1 = 30, so 30 April.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  const auto day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The day number of a valid date; it may lie outside the 32-bit range.
std::int64_t DayNumberFromCivil(std::int64_t yearNumber, unsigned month, unsigned day) {
  const std::int64_t y = yearNumber - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 2000-01-01 the March-based year is 1999: era 4, year 399, day of year 306, day of era
  // 146037. The result is 584388 + 146037 - 306 + 1 = 730120.
  return era * kDaysPerEra + dayOfEra - kDayOneFromMarchZero + 1;
}

bool IsLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must already be 1 to 12, as it indexes the table.
unsigned DaysInMonth(std::int64_t y, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(y) ? 29 : kDays[month - 1];
}

}  // namespace

std::int32_t DayNumberFromDate(int y, unsigned m, unsigned d) {
  const year_month_day ymd{year(y), month(m), day(d)};
  // y is tested itself because std::chrono::year cannot represent every int.
  if (!ymd.ok() || y < 1 || y > 9999) {
    throw EConvertError("Invalid date: " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
  }
  return static_cast<std::int32_t>((sys_days(ymd) - kDayZero).count());
}

std::int32_t TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayNumberFromDate(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                           static_cast<unsigned>(local.tm_mday));
}

std::string FormatDayNumber(std::int32_t day_number) {
  const CivilDate date = CivilFromDayNumber(day_number);
  char buf[32];
  if (date.year >= 1 && date.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
  } else {
    // The sign is written apart so that the width of six counts digits only. Year 0 takes '+', the
    // only sign ParseDayNumber accepts for it.
    std::snprintf(buf, sizeof buf, "%c%06lld-%02u-%02u", date.year < 0 ? '-' : '+',
                  static_cast<long long>(date.year < 0 ? -date.year : date.year), date.month, date.day);
  }
  return buf;
}

std::int32_t ParseDayNumber(std::string_view text) {
  const auto fail = [&]() -> EConvertError {
    return EConvertError("'" + std::string(text) + "' is not a valid date (expected YYYY-MM-DD)");
  };
  // The year: four digits 0001-9999, or a sign and six or more digits ("-000000" is no year).
  const bool expanded = !text.empty() && (text[0] == '+' || text[0] == '-');
  // Starts behind a leading sign, so that a minus is not taken for the separator.
  const std::size_t yearEnd = text.find('-', expanded ? 1 : 0);
  const std::size_t yearDigits = yearEnd == std::string_view::npos ? 0 : yearEnd - (expanded ? 1 : 0);
  // At most nine digits, so the year fits the 32-bit variable it is read into.
  if (yearDigits == 0 || (expanded ? yearDigits < 6 || yearDigits > 9 : yearDigits != 4)) throw fail();
  // Exactly "-MM-DD" must follow the year, which makes the fixed positions read below valid.
  if (text.size() != yearEnd + 6 || text[yearEnd + 3] != '-') throw fail();
  const auto number = [&](std::size_t pos, std::size_t len) {
    std::uint32_t v = 0;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, first + len, v);
    if (ec != std::errc() || end != first + len || *first == '+' || *first == '-') throw fail();
    return v;
  };
  const std::uint32_t digits = number(expanded ? 1 : 0, yearDigits);
  const std::int64_t y = text[0] == '-' ? -std::int64_t{digits} : std::int64_t{digits};
  const unsigned m = number(yearEnd + 1, 2), d = number(yearEnd + 4, 2);
  if ((!expanded && y < 1) || (text[0] == '-' && digits == 0)) throw fail();
  // The month is checked before DaysInMonth uses it as an index.
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) throw fail();
  const std::int64_t dayNumber = DayNumberFromCivil(y, m, d);
  if (dayNumber < std::numeric_limits<std::int32_t>::min() || dayNumber > std::numeric_limits<std::int32_t>::max()) {
    throw fail();
  }
  return static_cast<std::int32_t>(dayNumber);
}

}  // namespace kelvane

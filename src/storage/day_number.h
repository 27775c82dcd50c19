#pragma once
// Dates of ftDate fields as day numbers: day 1 is 1 January of the year 1 (Gregorian calendar
// carried back), so 693594 is 30 December 1899 and 730120 is 1 January 2000.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// Throws EConvertError for a day that does not exist.
std::int32_t DayNumberFromDate(int year, unsigned month, unsigned day);
std::int32_t TodayDayNumber();  // the local calendar day

// The fixed short form "YYYY-MM-DD" (years below 1000 with leading zeros) for the years 1 to
// 9999. Every other day a field can hold is written with an expanded year as ISO 8601 has it: a
// sign and at least six digits, counting the year before 1 as year 0 ("+000000-12-31" is day 0,
// "-000001-12-31" day -366, "+010000-01-01" day 3652060). Each day number has one text.
std::string FormatDayNumber(std::int32_t day_number);
// Reads both forms FormatDayNumber writes (an expanded year may also name a year 1 to 9999);
// throws EConvertError for anything else, including days outside the 32-bit day numbers.
std::int32_t ParseDayNumber(std::string_view text);

}  // namespace kelvane

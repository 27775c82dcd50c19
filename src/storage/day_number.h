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

// The fixed short form "YYYY-MM-DD" (years below 1000 with leading zeros).
std::string FormatDayNumber(std::int32_t day_number);
// Reads the form FormatDayNumber writes; throws EConvertError for anything else.
std::int32_t ParseDayNumber(std::string_view text);

}  // namespace kelvane

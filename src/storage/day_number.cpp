#include "storage/day_number.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "storage/errors.h"

namespace kelvane {
namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days(year(1) / January / 1) - days(1);

}  // namespace

std::int32_t DayNumberFromDate(int y, unsigned m, unsigned d) {
  const year_month_day ymd{year(y), month(m), day(d)};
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
  const year_month_day ymd{kDayZero + days(day_number)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

std::int32_t ParseDayNumber(std::string_view text) {
  const auto fail = [&]() -> EConvertError {
    return EConvertError("'" + std::string(text) + "' is not a valid date (expected YYYY-MM-DD)");
  };
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw fail();
  const auto number = [&](std::size_t pos, std::size_t len) {
    unsigned v = 0;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, first + len, v);
    if (ec != std::errc() || end != first + len) throw fail();
    return v;
  };
  const unsigned y = number(0, 4), m = number(5, 2), d = number(8, 2);
  const year_month_day ymd{year(static_cast<int>(y)), month(m), day(d)};
  if (!ymd.ok() || y < 1) throw fail();
  return DayNumberFromDate(static_cast<int>(y), m, d);
}

}  // namespace kelvane

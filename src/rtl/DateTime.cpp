#include "rtl/DateTime.h"

#include <cmath>

namespace rtl {

namespace {

// Dates reaching 65536-01-01 (either way) have no SYSTEMTIME.
constexpr std::int64_t kSplitLimitDays = DayNumberFromCivil(65536, 1, 1) - kDayNumberOfZero;
constexpr long double kSplitLimitMs = static_cast<long double>(kSplitLimitDays * kMsPerDay);

}  // namespace

CivilDate CivilFromDayNumber(std::int64_t dayNumber) {
  // Howard Hinnant's civil_from_days, shifted to count from 0000-03-01.
  const std::int64_t z = dayNumber + 305;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto dayOfEra = static_cast<unsigned>(z - era * 146'097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  return {year, month, day};
}

std::optional<std::int64_t> DateTimeToMilliseconds(DateTime value) {
  if (!std::isfinite(value)) return std::nullopt;
  // One rounding in the extended type: the product is exact to well below a
  // millisecond, so a value a hair before midnight becomes midnight.
  const long double product = static_cast<long double>(value) * kMsPerDay;
  if (!(std::fabs(product) < kSplitLimitMs)) return std::nullopt;
  long double whole = std::floor(product);
  const long double rest = product - whole;  // exact: the product is below 2^53
  if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  return static_cast<std::int64_t>(whole);
}

namespace {

// The SYSTEMTIME of a rounded millisecond count: the day from its quotient
// (truncated), the time of day from its magnitude; all four date fields 0
// when the day number is 0 or less. ms must come from DateTimeToMilliseconds.
SystemTime MillisecondsToSystemTime(std::int64_t ms) {
  const std::int64_t dayNumber = ms / kMsPerDay + kDayNumberOfZero;
  const std::int64_t t = (ms < 0 ? -ms : ms) % kMsPerDay;
  SystemTime st;
  st.wHour = static_cast<std::uint16_t>(t / 3'600'000);
  st.wMinute = static_cast<std::uint16_t>(t / 60'000 % 60);
  st.wSecond = static_cast<std::uint16_t>(t % 60'000 / 1'000);
  st.wMilliseconds = static_cast<std::uint16_t>(t % 1'000);
  if (dayNumber > 0) {
    const CivilDate date = CivilFromDayNumber(dayNumber);
    st.wYear = static_cast<std::uint16_t>(date.year);
    st.wMonth = static_cast<std::uint16_t>(date.month);
    st.wDay = static_cast<std::uint16_t>(date.day);
    st.wDayOfWeek = static_cast<std::uint16_t>(dayNumber % 7);
  }
  return st;
}

}  // namespace

std::optional<SystemTime> DateTimeToSystemTime(DateTime value) {
  const auto ms = DateTimeToMilliseconds(value);
  if (!ms) return std::nullopt;
  return MillisecondsToSystemTime(*ms);
}

bool IsInCalendarRange(DateTime value) {
  const auto ms = DateTimeToMilliseconds(value);
  if (!ms) return false;
  // As instants, not as fields: the fields read -693593.5 as 0001-01-01
  // 12:00, yet it lies half a day before 0001-01-01 00:00.
  constexpr std::int64_t kFirstMs = (1 - kDayNumberOfZero) * kMsPerDay;
  constexpr std::int64_t kEndMs = (kLastDayNumber + 1 - kDayNumberOfZero) * kMsPerDay;
  return *ms >= kFirstMs && *ms < kEndMs;
}

}  // namespace rtl

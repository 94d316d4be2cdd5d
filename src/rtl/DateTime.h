#pragma once
// The OLE date (DATE, a double: days since 1899-12-30 00:00, the fraction
// being the time of day) and its conversion to a SYSTEMTIME.

#include <cstdint>
#include <optional>

#include "rtl/SystemTime.h"

namespace rtl {

using DateTime = double;

inline constexpr DateTime kUnixEpochDateTime = 25569.0;  // 1970-01-01 00:00
inline constexpr std::int64_t kMsPerDay = 86'400'000;
/// Day number of 1899-12-30, the OLE date's zero; 0001-01-01 is day 1.
inline constexpr std::int64_t kDayNumberOfZero = 693'594;

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// Day number of a proleptic Gregorian date (0001-01-01 is 1).
constexpr std::int64_t DayNumberFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Howard Hinnant's days_from_civil, counting from 0000-03-01.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + static_cast<std::int64_t>(dayOfEra) - 305;
}

/// Milliseconds from the start of day number 0 to a SYSTEMTIME's instant
/// (wDayOfWeek unread): the difference of two is the time between them.
constexpr std::int64_t SystemTimeToMilliseconds(const SystemTime& t) {
  const std::int64_t day = DayNumberFromCivil(t.wYear, t.wMonth, t.wDay);
  return ((day * 24 + t.wHour) * 60 + t.wMinute) * 60'000 + t.wSecond * std::int64_t{1000} +
         t.wMilliseconds;
}

/// The time from one SYSTEMTIME to another, in milliseconds.
constexpr std::int64_t MillisecondsBetween(const SystemTime& from, const SystemTime& to) {
  return SystemTimeToMilliseconds(to) - SystemTimeToMilliseconds(from);
}

/// The proleptic Gregorian date of a day number (inverse of the above).
CivilDate CivilFromDayNumber(std::int64_t dayNumber);

/// Day number of 9999-12-31, the last day of the calendar range.
inline constexpr std::int64_t kLastDayNumber = DayNumberFromCivil(9999, 12, 31);

/// The value in milliseconds, rounded to the nearest (a tie to the even one).
/// Nothing when the value is not finite or its magnitude reaches the day
/// 65536-01-01 (a wYear can't hold it), which also keeps it far inside 64 bits.
std::optional<std::int64_t> DateTimeToMilliseconds(DateTime value);

/// The SYSTEMTIME of the OLE date; nothing where DateTimeToMilliseconds
/// gives nothing.
std::optional<SystemTime> DateTimeToSystemTime(DateTime value);

/// Whether the value, rounded to the millisecond, is an instant within
/// 0001-01-01 00:00:00.000 (-693593.0) .. 9999-12-31 23:59:59.999.
bool IsInCalendarRange(DateTime value);

}  // namespace rtl

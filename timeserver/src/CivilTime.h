#pragma once
// The calendar of a UTC instant, and the pieces that the server's two time
// texts, the Date header and the access log's time, are written from.

#include <cstdint>

namespace timeserver {

struct CivilTime {
  std::int64_t year;
  int month, day;  // 1-based
  int hour, minute, second;
  int weekday;  // 0: Thursday, the weekday of 1970-01-01
};

/// The calendar fields of `unixSeconds` since 1970-01-01 00:00 UTC; before
/// it too (Howard Hinnant's civil_from_days).
CivilTime ToCivil(std::int64_t unixSeconds);

/// "Thu": the weekday's English abbreviation. Each Put returns the end.
char* PutWeekday(char* out, const CivilTime& c);
/// "01 Jan 1970" with `separator` between the parts; the year in four
/// digits (a year outside 0..9999 is written as the nearest of them).
char* PutDate(char* out, const CivilTime& c, char separator);
/// "00:00:00".
char* PutClock(char* out, const CivilTime& c);

}  // namespace timeserver

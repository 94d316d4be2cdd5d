#include "CivilTime.h"

#include <cstring>

namespace timeserver {
namespace {

constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char* Put2(char* p, int v) {
  *p++ = static_cast<char>('0' + v / 10 % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

char* Put3(char* p, const char* name) {
  std::memcpy(p, name, 3);
  return p + 3;
}

}  // namespace

CivilTime ToCivil(std::int64_t unixSeconds) {
  std::int64_t days = unixSeconds / 86400;
  std::int64_t secs = unixSeconds % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  CivilTime c{};
  c.weekday = static_cast<int>(((days % 7) + 7) % 7);
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

char* PutWeekday(char* out, const CivilTime& c) {
  return Put3(out, kWeekdays[c.weekday]);
}

// Four digits: HTTP dates and the log have no room for other years, and a
// server clock outside 0000..9999 is not worth a wider field.
char* PutDate(char* out, const CivilTime& c, char separator) {
  char* p = Put2(out, c.day);
  *p++ = separator;
  p = Put3(p, kMonths[c.month - 1]);
  *p++ = separator;
  const int year = static_cast<int>(c.year < 0 ? 0 : c.year > 9999 ? 9999 : c.year);
  p = Put2(p, year / 100);
  return Put2(p, year % 100);
}

char* PutClock(char* out, const CivilTime& c) {
  char* p = Put2(out, c.hour);
  *p++ = ':';
  p = Put2(p, c.minute);
  *p++ = ':';
  return Put2(p, c.second);
}

}  // namespace timeserver

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>

#include "rtl/DateTime.h"

namespace {

rtl::SystemTime Record(unsigned y, unsigned mo, unsigned dow, unsigned d, unsigned h, unsigned mi,
                       unsigned s, unsigned ms) {
  auto u = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {u(y), u(mo), u(dow), u(d), u(h), u(mi), u(s), u(ms)};
}

bool IsLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

TEST(DateTime, CivilDatesRoundTripOverTheWholeCalendar) {
  ASSERT_EQ(rtl::CivilFromDayNumber(1), (rtl::CivilDate{1, 1, 1}));
  rtl::CivilDate previous = rtl::CivilFromDayNumber(1);
  for (std::int64_t n = 1; n <= rtl::kLastDayNumber; ++n) {
    const rtl::CivilDate date = rtl::CivilFromDayNumber(n);
    ASSERT_EQ(rtl::DayNumberFromCivil(date.year, date.month, date.day), n);
    if (n > 1) {
      // Each day follows the one before by the calendar's own month lengths.
      rtl::CivilDate next = previous;
      if (++next.day > DaysInMonth(previous.year, previous.month)) {
        next.day = 1;
        if (++next.month > 12) {
          next.month = 1;
          ++next.year;
        }
      }
      ASSERT_EQ(date, next) << "day number " << n;
    }
    previous = date;
  }
  EXPECT_EQ(previous, (rtl::CivilDate{9999, 12, 31}));
  EXPECT_EQ(rtl::kLastDayNumber, 3'652'059);
}

TEST(DateTime, DayNumbersOfKnownDates) {
  EXPECT_EQ(rtl::DayNumberFromCivil(1899, 12, 30), rtl::kDayNumberOfZero);
  EXPECT_EQ(rtl::DayNumberFromCivil(1970, 1, 1) - rtl::kDayNumberOfZero, 25569);
  EXPECT_EQ(rtl::DayNumberFromCivil(2000, 3, 1) - rtl::DayNumberFromCivil(2000, 2, 28), 2);
  EXPECT_EQ(rtl::DayNumberFromCivil(1900, 3, 1) - rtl::DayNumberFromCivil(1900, 2, 28), 1);
  EXPECT_EQ(rtl::CivilFromDayNumber(rtl::DayNumberFromCivil(1600, 2, 29)),
            (rtl::CivilDate{1600, 2, 29}));
}

TEST(DateTime, SplitsValuesIntoCalendarRecords) {
  const struct {
    double value;
    rtl::SystemTime expected;
  } cases[] = {
      {0.0, Record(1899, 12, 6, 30, 0, 0, 0, 0)},
      {25569.0, Record(1970, 1, 4, 1, 0, 0, 0, 0)},
      {25569.0 + 0.75, Record(1970, 1, 4, 1, 18, 0, 0, 0)},
      {45643.0 + (16 * 3600000.0 + 34567) / 86400000, Record(2024, 12, 2, 17, 16, 0, 34, 567)},
      // Below zero the day comes from the integral part, the time from the
      // magnitude of the fraction.
      {-0.25, Record(1899, 12, 6, 30, 6, 0, 0, 0)},
      {-1.25, Record(1899, 12, 5, 29, 6, 0, 0, 0)},
      // A fraction of a millisecond before midnight is the next midnight.
      {1.0 - 1e-9, Record(1899, 12, 0, 31, 0, 0, 0, 0)},
      {-693593.0, Record(1, 1, 1, 1, 0, 0, 0, 0)},
      {2958465.0 + 86399999.0 / 86400000, Record(9999, 12, 5, 31, 23, 59, 59, 999)},
      // Day number 0 or less: no date, the time of day all the same.
      {-693594.0, Record(0, 0, 0, 0, 0, 0, 0, 0)},
      {-693594.5, Record(0, 0, 0, 0, 12, 0, 0, 0)},
      {-5e6, Record(0, 0, 0, 0, 0, 0, 0, 0)},
      // Beyond 9999 a SYSTEMTIME still holds the year, up to 65535.
      {static_cast<double>(rtl::DayNumberFromCivil(65535, 12, 31) - rtl::kDayNumberOfZero),
       Record(65535, 12, 2, 31, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    const auto split = rtl::DateTimeToSystemTime(c.value);
    ASSERT_TRUE(split) << c.value;
    EXPECT_EQ(*split, c.expected) << std::setprecision(17) << c.value;
  }
}

TEST(DateTime, RoundsMillisecondTiesToEven) {
  // 1/2048 of a day is exactly 42187.5 ms, 3/2048 exactly 126562.5 ms.
  EXPECT_EQ(rtl::DateTimeToMilliseconds(1.0 / 2048), 42188);
  EXPECT_EQ(rtl::DateTimeToMilliseconds(3.0 / 2048), 126562);
  EXPECT_EQ(rtl::DateTimeToMilliseconds(-1.0 / 2048), -42188);
  EXPECT_EQ(rtl::DateTimeToMilliseconds(-3.0 / 2048), -126562);
  EXPECT_EQ(rtl::DateTimeToMilliseconds(0.4 / 86400000), 0);
  EXPECT_EQ(rtl::DateTimeToMilliseconds(0.6 / 86400000), 1);
}

TEST(DateTime, RefusesValuesNoRecordCanHold) {
  const double limit =
      static_cast<double>(rtl::DayNumberFromCivil(65536, 1, 1) - rtl::kDayNumberOfZero);
  const double refused[] = {limit,    -limit,   1e300,     -1e300, DBL_MAX,
                            -DBL_MAX, INFINITY, -INFINITY, NAN};
  for (double value : refused) {
    EXPECT_FALSE(rtl::DateTimeToMilliseconds(value)) << value;
    EXPECT_FALSE(rtl::DateTimeToSystemTime(value)) << value;
    EXPECT_FALSE(rtl::IsInCalendarRange(value)) << value;
  }
}

TEST(DateTime, CalendarRangeRunsFromYearOneToYear9999) {
  const struct {
    double value;
    bool inRange;
  } cases[] = {
      {0.0, true},
      {-693593.0, true},  // 0001-01-01 00:00:00.000
      {-693592.5, true},
      {-693593.0 - 0.4 / 86400000, true},  // rounds to the first millisecond
      {-693593.0 - 0.6 / 86400000, false},
      {-693593.5, false},  // half a day before year 1
      {-693594.0, false},
      {2958465.0 + 86399999.0 / 86400000, true},   // 9999-12-31 23:59:59.999
      {2958465.0 + 86399999.6 / 86400000, false},  // rounds to 10000-01-01
      {2958466.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::IsInCalendarRange(c.value), c.inRange) << std::setprecision(17) << c.value;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "rtl/DateTime.h"
#include "unattended/SyncOutcome.h"

namespace {

using unattended::SyncOutcome;
using Kind = unattended::SyncOutcome::Kind;

rtl::SystemTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  return rtl::SystemTime{
      static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), 0,
      static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(h),  static_cast<std::uint16_t>(mi),
      static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(ms)};
}

// The standard library's calendar as the oracle for the difference.
std::int64_t OracleMs(int y, int mo, int d, int h, int mi, int s, int ms) {
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  return duration_cast<milliseconds>(day.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} +
                                     milliseconds{ms})
      .count();
}

TEST(SyncOutcome, ExitCodeOfEachKind) {
  EXPECT_EQ(unattended::ExitCode(Kind::Set), 0);
  EXPECT_EQ(unattended::ExitCode(Kind::NoConnection), 1);
  EXPECT_EQ(unattended::ExitCode(Kind::ExchangeFailed), 2);
  EXPECT_EQ(unattended::ExitCode(Kind::RefusedByBound), 2);
  EXPECT_EQ(unattended::ExitCode(Kind::BadSettings), 3);
}

TEST(SyncOutcome, ChangeAcrossDayMonthYearAndLeapDays) {
  struct Row {
    int from[7];
    int to[7];
  };
  const Row rows[] = {
      {{2024, 12, 17, 16, 0, 34, 0}, {2024, 12, 17, 16, 0, 34, 567}},
      {{2024, 12, 31, 23, 59, 59, 999}, {2025, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 28, 12, 0, 0, 0}, {2024, 3, 1, 12, 0, 0, 0}},  // leap year: two days
      {{2023, 2, 28, 12, 0, 0, 0}, {2023, 3, 1, 12, 0, 0, 0}},  // one day
      {{2100, 3, 1, 0, 0, 0, 0}, {2100, 2, 28, 0, 0, 0, 0}},    // not leap; backwards
      {{1999, 12, 31, 10, 0, 0, 0}, {2001, 1, 1, 11, 30, 15, 250}},
      {{1601, 1, 1, 0, 0, 0, 0}, {9999, 12, 31, 23, 59, 59, 999}},
  };
  for (const Row& r : rows) {
    const auto& f = r.from;
    const auto& t = r.to;
    SCOPED_TRACE(unattended::FormatLocalTime(At(f[0], f[1], f[2], f[3], f[4], f[5], f[6])));
    EXPECT_EQ(rtl::MillisecondsBetween(At(f[0], f[1], f[2], f[3], f[4], f[5], f[6]),
                                       At(t[0], t[1], t[2], t[3], t[4], t[5], t[6])),
              OracleMs(t[0], t[1], t[2], t[3], t[4], t[5], t[6]) -
                  OracleMs(f[0], f[1], f[2], f[3], f[4], f[5], f[6]));
  }
}

TEST(SyncOutcome, LocalTimeTextIsFixedWidth) {
  EXPECT_EQ(unattended::FormatLocalTime(At(2024, 1, 2, 3, 4, 5, 6)), "2024-01-02 03:04:05.006");
  EXPECT_EQ(unattended::FormatLocalTime(At(999, 12, 31, 23, 59, 59, 999)),
            "0999-12-31 23:59:59.999");
}

TEST(SyncOutcome, LineOfEachKindNamesPeerTimesAndChange) {
  SyncOutcome set;
  set.kind = Kind::Set;
  set.peer = "127.0.0.1";
  set.oldTime = At(2024, 12, 17, 16, 0, 34, 0);
  set.newTime = At(2024, 12, 17, 16, 0, 34, 567);
  set.changeMs = 567;

  SyncOutcome backwards = set;
  backwards.newTime = At(2024, 12, 17, 15, 59, 0, 0);
  backwards.changeMs = -94000;

  SyncOutcome refused = set;
  refused.kind = Kind::RefusedByBound;
  refused.newTime = At(2024, 12, 18, 16, 0, 34, 0);
  refused.changeMs = 86400000;
  refused.maxChangeSeconds = 54000;

  SyncOutcome clockRefused = set;
  clockRefused.kind = Kind::ExchangeFailed;
  clockRefused.detail = "the clock refused the new time";

  SyncOutcome empty;
  empty.kind = Kind::ExchangeFailed;
  empty.peer = "127.0.0.1";
  empty.detail = "empty reply";

  SyncOutcome none;
  none.kind = Kind::NoConnection;
  none.peer = "time.example";

  SyncOutcome noNetwork = none;
  noNetwork.detail = "the network could not be started (WSAStartup 10091)";

  SyncOutcome bad;
  bad.kind = Kind::BadSettings;
  bad.peer = "127.0.0.1";
  bad.detail = "'abc' is not a valid integer value";

  SyncOutcome fromDate = set;
  fromDate.source = "the Date header of time.example.org (\u00b12 ms)";
  SyncOutcome refusedFromDate = refused;
  refusedFromDate.source = fromDate.source;
  SyncOutcome clockRefusedFromDate = clockRefused;
  clockRefusedFromDate.source = fromDate.source;

  const std::pair<SyncOutcome, std::string> rows[] = {
      {fromDate,
       "Clock set from the Date header of time.example.org (\u00b12 ms) at 127.0.0.1: 2024-12-17 "
       "16:00:34.000 -> 2024-12-17 16:00:34.567, change +567 ms."},
      {refusedFromDate,
       "Time from the Date header of time.example.org (\u00b12 ms) at 127.0.0.1 refused: "
       "2024-12-17 16:00:34.000 -> 2024-12-18 16:00:34.000, change +86400000 ms, more than the "
       "bound of 54000 s (/maxchange); the clock was not changed."},
      {clockRefusedFromDate,
       "The exchange with 127.0.0.1 failed: the clock refused the new time (2024-12-17 "
       "16:00:34.000 -> 2024-12-17 16:00:34.567, change +567 ms), the time from the Date header "
       "of time.example.org (\u00b12 ms); the clock was not changed."},
      {set,
       "Clock set from 127.0.0.1: 2024-12-17 16:00:34.000 -> 2024-12-17 16:00:34.567, change "
       "+567 ms."},
      {backwards,
       "Clock set from 127.0.0.1: 2024-12-17 16:00:34.000 -> 2024-12-17 15:59:00.000, change "
       "-94000 ms."},
      {refused,
       "Time from 127.0.0.1 refused: 2024-12-17 16:00:34.000 -> 2024-12-18 16:00:34.000, "
       "change +86400000 ms, more than the bound of 54000 s (/maxchange); the clock was not "
       "changed."},
      {clockRefused,
       "The exchange with 127.0.0.1 failed: the clock refused the new time (2024-12-17 "
       "16:00:34.000 -> 2024-12-17 16:00:34.567, change +567 ms); the clock was not changed."},
      {empty, "The exchange with 127.0.0.1 failed: empty reply; the clock was not changed."},
      {none, "No connection to time.example; the clock was not changed."},
      {noNetwork,
       "No connection to time.example: the network could not be started (WSAStartup 10091); "
       "the clock was not changed."},
      {bad,
       "The stored settings cannot be used: 'abc' is not a valid integer value; the clock was "
       "not changed."},
  };
  for (const auto& [outcome, line] : rows) {
    EXPECT_EQ(unattended::OutcomeLine(outcome), line);
    EXPECT_EQ(unattended::OutcomeLine(outcome).find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace

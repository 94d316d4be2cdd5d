#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "sync/DateHeader.h"

namespace {

using timesync::DateSample;
using timesync::ParseHttpDate;

constexpr int kYear = 2026;  // the reference year of the two-digit years below

// The expected instants are GNU date's (`date -u -d '1994-11-06 08:49:37' +%s`).
TEST(DateHeader, ReadsTheThreeFormsOfHttpDate) {
  const struct {
    std::string_view text;
    std::int64_t seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},  // RFC 850
      {"Sun Nov  6 08:49:37 1994", 784111777},        // asctime, one-digit day
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},  // a leap day
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},   // 2000 is a leap year
      {"Thursday, 29-Feb-24 23:59:59 GMT", 1709251199},
      {"Thu Feb 29 23:59:59 2024", 1709251199},  // asctime, two-digit day
      {"Sat, 19 Dec 2026 10:00:00 GMT", 1797674400},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Mon, 01 Jan 0001 00:00:00 GMT", -62135596800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHttpDate(c.text, kYear), std::optional<std::int64_t>(c.seconds)) << c.text;
  }
}

TEST(DateHeader, RefusesWhatIsNoHttpDate) {
  const std::string_view cases[] = {
      "",
      // days and months that are not there
      "Sat, 29 Feb 2025 00:00:00 GMT",  // 2025 has no leap day
      "Mon, 29 Feb 1900 00:00:00 GMT",  // nor has 1900
      "Thu, 31 Apr 2026 00:00:00 GMT",
      "Thu, 32 Jan 2026 00:00:00 GMT",
      "Wed, 00 Jan 2026 00:00:00 GMT",
      "Sat, 19 Foo 2026 10:00:00 GMT",
      "Sat, 19 dec 2026 10:00:00 GMT",  // names are case-sensitive
      "sat, 19 Dec 2026 10:00:00 GMT",
      "Fri, 19 Dec 2026 10:00:00 GMT",  // the 19th is a Saturday
      "Saturday, 19 Dec 2026 10:00:00 GMT",
      "Sat, 00 Jan 0000 00:00:00 GMT",
      // times that are not there; second 60 is the leap second
      "Sat, 19 Dec 2026 24:00:00 GMT",
      "Sat, 19 Dec 2026 10:60:00 GMT",
      "Sat, 31 Dec 2016 23:59:60 GMT",
      "Sat, 19 Dec 2026 10:00:60 GMT",
      "Sat, 19 Dec 2026 10:00:61 GMT",
      // other zones, and zones in other words
      "Sat, 19 Dec 2026 10:00:00 UTC",
      "Sat, 19 Dec 2026 10:00:00 +0000",
      "Sat, 19 Dec 2026 12:00:00 +0200",
      "Sat, 19 Dec 2026 10:00:00 EST",
      "Sat, 19 Dec 2026 10:00:00 gmt",
      "Sat, 19 Dec 2026 10:00:00",
      "Saturday, 19-Dec-26 10:00:00 UTC",
      // near misses of the grammar
      "Sat, 19 Dec 2026 10:00:00 GMT ",
      " Sat, 19 Dec 2026 10:00:00 GMT",
      "Sat,19 Dec 2026 10:00:00 GMT",
      "Sat, 9 Dec 2026 10:00:00 GMT",
      "Sat, 19 Dec 26 10:00:00 GMT",
      "Sat, 19 Dec 2026 10:00 GMT",
      "Sat, 19 Dec 2026 1:00:00 GMT",
      "Sat, 19-Dec-2026 10:00:00 GMT",
      "Sat Dec 19 10:00:00 2026 GMT",
      "Sat Dec 9 10:00:00 2026",
      "Sat Dec 19 10:00:00 26",
      "1797674400",
      "Sat, 19 Dec 2026 10:00:00 GMT\r\nDate: Sat, 19 Dec 2026 10:00:00 GMT",
  };
  for (const std::string_view text : cases) {
    EXPECT_EQ(ParseHttpDate(text, kYear), std::nullopt) << text;
  }
}

// A two-digit year is the latest with those digits at most 50 years ahead.
TEST(DateHeader, PlacesTheTwoDigitYearWithinFiftyYears) {
  const struct {
    std::string_view text;
    int referenceYear;
    std::int64_t seconds;
  } cases[] = {
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 2026, 3124224000},    // 2069: 43 years ahead
      {"Friday, 31-Dec-99 23:59:59 GMT", 2026, 946684799},      // 2099 would be 73 ahead
      {"Wednesday, 01-Jan-70 00:00:00 GMT", 2020, 3155760000},  // 2070: exactly 50 ahead
      {"Thursday, 01-Jan-70 00:00:00 GMT", 2019, 0},            // 1970: 2070 is 51 ahead
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHttpDate(c.text, c.referenceYear), std::optional<std::int64_t>(c.seconds))
        << c.text << " in " << c.referenceYear;
  }
  // 2069-01-01 is a Tuesday, so the same text seen from 2120 (2169, a
  // Sunday) names no real day.
  EXPECT_EQ(ParseHttpDate("Tuesday, 01-Jan-69 00:00:00 GMT", 2120), std::nullopt);
}

TEST(DateHeader, OnlyTheServersOwnFreshReplyIsASample) {
  constexpr std::string_view kDate = "Sat, 19 Dec 2026 10:00:00 GMT";
  constexpr std::int64_t kSeconds = 1797674400;
  const struct {
    int status;
    std::optional<std::string_view> age;
    bool sample;
  } cases[] = {
      {200, std::nullopt, true},
      {204, std::nullopt, true},
      {301, std::nullopt, true},
      {304, std::nullopt, true},
      {399, std::nullopt, true},
      {404, std::nullopt, true},
      {405, std::nullopt, true},
      {200, "0", true},
      {200, "00", true},
      // a cache's copy, or an Age not to trust
      {200, "1", false},
      {200, "3600", false},
      {200, "", false},
      {200, "-1", false},
      {200, "0x", false},
      // what proxies write themselves, and what no server should
      {400, std::nullopt, false},
      {403, std::nullopt, false},
      {407, std::nullopt, false},
      {500, std::nullopt, false},
      {502, std::nullopt, false},
      {503, std::nullopt, false},
      {504, std::nullopt, false},
      {100, std::nullopt, false},
      {199, std::nullopt, false},
      {406, std::nullopt, false},
      {0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateSample(c.status, kDate, c.age, kYear),
              c.sample ? std::optional<std::int64_t>(kSeconds) : std::nullopt)
        << c.status << " Age " << c.age.value_or("(none)");
  }
  EXPECT_EQ(DateSample(200, std::nullopt, std::nullopt, kYear), std::nullopt);
  EXPECT_EQ(DateSample(200, "Sat, 19 Dec 2026 10:00:00 UTC", std::nullopt, kYear), std::nullopt);
}

}  // namespace

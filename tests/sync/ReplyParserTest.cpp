
#include <gtest/gtest.h>

#include <iomanip>
#include <random>
#include <string>

#include "ReplyTestSettings.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "sync/ReplyParser.h"

namespace {

using reply_test::SettingsInForce;
using namespace std::string_literals;

// 2024-12-17 16:00:34.567 UTC, a Tuesday.
constexpr const char* kExample = "1734451234567";

std::string Page(const std::string& count) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
         "<script>var now = new Date(parseFloat(" +
         count + "));</script>\r\n";
}

rtl::SystemTime Record(unsigned y, unsigned mo, unsigned dow, unsigned d, unsigned h, unsigned mi,
                       unsigned s, unsigned ms) {
  auto u = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {u(y), u(mo), u(dow), u(d), u(h), u(mi), u(s), u(ms)};
}

// The message of the EConvertError the reply raises, or a note that none came.
std::string ErrorOf(const std::string& reply, int zone = 12, bool summer = false) {
  try {
    timesync::ParseReplyTime(reply, zone, summer);
  } catch (const rtl::EConvertError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(ReplyParser, WorkedExampleInTheRussianLocale) {
  SettingsInForce ru(reply_test::Russian());
  const auto time = timesync::ParseReplyTime(Page(kExample), 12, false);
  ASSERT_TRUE(time);
  EXPECT_NEAR(time->localTime, 45643.66707, 1e-5);
  EXPECT_EQ(time->calendar, Record(2024, 12, 2, 17, 16, 0, 34, 567));
  EXPECT_EQ(time->resultText, "17.12.2024 16:00:34");
}

TEST(ReplyParser, ShiftsByZoneAndSummerHour) {
  SettingsInForce ru(reply_test::Russian());
  const struct {
    const char* count;
    int zone;
    bool summer;
    rtl::SystemTime expected;
    const char* text;
  } cases[] = {
      {kExample, 14, true, Record(2024, 12, 2, 17, 19, 0, 34, 567), "17.12.2024 19:00:34"},
      {kExample, -1, false, Record(2024, 12, 2, 17, 3, 0, 34, 567), "17.12.2024 3:00:34"},
      {kExample, -1, true, Record(2024, 12, 2, 17, 4, 0, 34, 567), "17.12.2024 4:00:34"},
      {kExample, 0, false, Record(2024, 12, 2, 17, 4, 0, 34, 567), "17.12.2024 4:00:34"},
      // GMT-12 just after midnight UTC: the day before.
      {"1734393605000", 0, false, Record(2024, 12, 1, 16, 12, 0, 5, 0), "16.12.2024 12:00:05"},
      // GMT+12 late in the UTC day: the next day.
      {"1734465600001", 24, false, Record(2024, 12, 3, 18, 8, 0, 0, 1), "18.12.2024 8:00:00"},
      {"0", 12, false, Record(1970, 1, 4, 1, 0, 0, 0, 0), "01.01.1970 0:00:00"},
      {"-86400000", 12, false, Record(1969, 12, 3, 31, 0, 0, 0, 0), "31.12.1969 0:00:00"},
      {"-62135596800000", 12, false, Record(1, 1, 1, 1, 0, 0, 0, 0), "01.01.0001 0:00:00"},
      {"253402300799999", 12, false, Record(9999, 12, 5, 31, 23, 59, 59, 999),
       "31.12.9999 23:59:59"},
  };
  for (const auto& c : cases) {
    const auto time = timesync::ParseReplyTime(Page(c.count), c.zone, c.summer);
    ASSERT_TRUE(time) << c.count;
    EXPECT_EQ(time->calendar, c.expected) << c.count << " zone " << c.zone;
    EXPECT_EQ(time->resultText, c.text) << c.count << " zone " << c.zone;
  }
}

TEST(ReplyParser, FractionOfAMillisecondBeforeMidnightIsTheNextDay) {
  SettingsInForce ru(reply_test::Russian());
  // 2024-12-17 23:59:59.9996 UTC.
  const auto time = timesync::ParseReplyTime(Page("1734479999999.6"), 12, false);
  ASSERT_TRUE(time);
  EXPECT_LT(time->localTime, 45644.0) << std::setprecision(17) << time->localTime;
  EXPECT_EQ(time->calendar, Record(2024, 12, 3, 18, 0, 0, 0, 0));
  EXPECT_EQ(time->resultText, "18.12.2024 0:00:00");
}

TEST(ReplyParser, ResultTextFollowsTheLocaleInForce) {
  const struct {
    rtl::FormatSettings settings;
    const char* text;
  } cases[] = {
      {reply_test::American(), "12/17/2024 4:00:34 PM"},
      {rtl::FormatSettings{}, "12/17/24 4:00:34 pm"},  // the fallback set
      {reply_test::BeyondAscii(),
       "2024\xE5\xB9\xB4"
       "12\xE6\x9C\x88"
       "17\xE6\x97\xA5 "
       "4\xEF\xBC\x9A"
       "00\xEF\xBC\x9A"
       "34 \xCE\xBC.\xCE\xBC."},
  };
  for (const auto& c : cases) {
    SettingsInForce in(c.settings);
    const auto time = timesync::ParseReplyTime(Page(kExample), 12, false);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->resultText, c.text);
  }
}

TEST(ReplyParser, DecimalSeparatorIsMadeToAgreeWithTheLocale) {
  const struct {
    rtl::FormatSettings settings;
    const char* count;
    unsigned ms;  // of 1970-01-01 00:00:01, or none when an error is due
    const char* error;
  } cases[] = {
      {reply_test::Russian(), "1500.7", 501, nullptr},
      {reply_test::Russian(), "1500,7", 501, nullptr},
      {reply_test::American(), "1500,7", 501, nullptr},
      {reply_test::American(), "1500.7", 501, nullptr},
      {reply_test::Russian(), "1.734.451", 0, "'1,734.451' is not a valid floating point value"},
      {reply_test::American(), "1,734,451", 0, "'1.734,451' is not a valid floating point value"},
      // A separator of several bytes takes the place of the one-byte foreign
      // one, ","; a "." stays and is then no separator.
      {reply_test::BeyondAscii(), "1500,7", 501, nullptr},
      {reply_test::BeyondAscii(),
       "1500\xD9\xAB"
       "7",
       501, nullptr},
      {reply_test::BeyondAscii(), "1500.7", 0, "'1500.7' is not a valid floating point value"},
      {reply_test::BeyondAscii(), "1,5,0", 0,
       "'1\xD9\xAB"
       "5,0' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SettingsInForce in(c.settings);
    if (c.error) {
      EXPECT_EQ(ErrorOf(Page(c.count)), c.error);
      continue;
    }
    const auto time = timesync::ParseReplyTime(Page(c.count), 12, false);
    ASSERT_TRUE(time) << c.count;
    EXPECT_EQ(time->calendar, Record(1970, 1, 4, 1, 0, 0, 1, c.ms)) << c.count;
  }
}

TEST(ReplyParser, KeptTextIsNeitherTrimmedNorCleaned) {
  SettingsInForce ru(reply_test::Russian());
  const auto blanks = timesync::ParseReplyTime(Page("  1734451234567  "), 12, false);
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->calendar, Record(2024, 12, 2, 17, 16, 0, 34, 567));

  const struct {
    std::string count;
    std::string message;
  } refused[] = {
      {"\t1734451234567", "'\t1734451234567' is not a valid floating point value"},
      {"1734451234567\t", "'1734451234567\t' is not a valid floating point value"},
      {"\"1734451234567\"", "'\"1734451234567\"' is not a valid floating point value"},
      {"1734451234567x", "'1734451234567x' is not a valid floating point value"},
      // Cut at the first "))", the first "." made the locale's ",".
      {"new Date().getTime()", "'new Date(),getTime(' is not a valid floating point value"},
      {"", "'' is not a valid floating point value"},
  };
  for (const auto& c : refused) EXPECT_EQ(ErrorOf(Page(c.count)), c.message);
}

TEST(ReplyParser, MarkersAreCutExactly) {
  SettingsInForce ru(reply_test::Russian());
  const std::string empty = "'' is not a valid floating point value";
  EXPECT_EQ(ErrorOf("parseFloat(1734451234567);"), empty);  // no end marker
  EXPECT_EQ(ErrorOf("parseFloat(1734451234567)"), empty);
  EXPECT_EQ(ErrorOf("parseFloat())1734451234567"), empty);  // end marker right behind
  EXPECT_EQ(ErrorOf("<p>parseFloat("), empty);

  const auto tight = timesync::ParseReplyTime("parseFloat(0)))", 12, false);
  ASSERT_TRUE(tight);
  EXPECT_EQ(tight->calendar, Record(1970, 1, 4, 1, 0, 0, 0, 0));

  // The first marker anywhere wins, a header's included.
  const std::string twoMarkers =
      "HTTP/1.1 200 OK\r\nX-Note: parseFloat(0))\r\n\r\nparseFloat(1734451234567))";
  const auto first = timesync::ParseReplyTime(twoMarkers, 12, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->calendar.wYear, 1970);
  // A zero byte ends the conversion's reading, not the search.
  const auto zero = timesync::ParseReplyTime("\0 parseFloat(0\0x))"s, 12, false);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->calendar.wYear, 1970);
}

TEST(ReplyParser, NoStartMarkerGivesNothing) {
  SettingsInForce ru(reply_test::Russian());
  const std::string replies[] = {
      "",
      "HTTP/1.1 200 OK\r\n\r\n<html>no time here</html>",
      Page(kExample).replace(Page(kExample).find("parseFloat"), 10, "parsefloat"),
      "ParseFloat(1734451234567))",
      "parseFloat (1734451234567))",
      "PARSEFLOAT(1734451234567))",
  };
  for (const auto& reply : replies) {
    EXPECT_FALSE(timesync::ParseReplyTime(reply, 12, false)) << reply;
  }
}

TEST(ReplyParser, CountsBeyondAnyDateAreRefused) {
  SettingsInForce ru(reply_test::Russian());
  const struct {
    const char* count;
    int zone;
    const char* message;
  } cases[] = {
      {"1e300", 12, "'1e300' is not a valid date and time"},
      {"-1e300", 12, "'-1e300' is not a valid date and time"},
      {"99999999999999999999999", 12, "'99999999999999999999999' is not a valid date and time"},
      // Beyond a double but inside the extended type.
      {"1e4000", 12, "'1e4000' is not a valid date and time"},
      {"1,5e4000", 12, "'1,5e4000' is not a valid date and time"},
      // Beyond the extended type: not even a number.
      {"1e5000", 12, "'1e5000' is not a valid floating point value"},
      // Past year 65535 no SYSTEMTIME holds the instant.
      {"2005949145601000", 12, "'2005949145601000' is not a valid date and time"},
      {"2005949145599000", 13, "'2005949145599000' is not a valid date and time"},
      // The text quoted is cut to its start.
      {"1e300                                                                     ", 12,
       "'1e300                                                           ...' is not a valid "
       "date and time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(Page(c.count), c.zone), c.message) << c.count;
  }
  // A count of 10,000 digits is too large for any number; the box quotes
  // its start only.
  const std::string digits(10000, '1');
  EXPECT_EQ(ErrorOf(Page(digits)),
            "'" + digits.substr(0, 64) + "...' is not a valid floating point value");
}

// Outside years 1..9999 the SYSTEMTIME is the conversion as it stands: zero
// date fields before day 1, years up to 65535 as they are. The clock setter
// refuses both; the parser raises nothing.
TEST(ReplyParser, CountsOutsideTheCalendarGiveTheRecordOfTheSplit) {
  SettingsInForce ru(reply_test::Russian());
  const struct {
    const char* count;
    int zone;
    rtl::SystemTime expected;
  } cases[] = {
      {"253402300800000", 12, Record(10000, 1, 6, 1, 0, 0, 0, 0)},
      {"253402300799999", 13, Record(10000, 1, 6, 1, 0, 59, 59, 999)},
      {"884557368000000", 12, Record(30000, 7, 2, 4, 12, 0, 0, 0)},
      {"2005949145599000", 12, Record(65535, 12, 2, 31, 23, 59, 59, 0)},
      // A value below zero takes its day from the integral part, its time
      // of day from the magnitude of the fraction.
      {"-62135596800000", 11, Record(1, 1, 1, 1, 1, 0, 0, 0)},
      {"-62135596800001", 12, Record(1, 1, 1, 1, 0, 0, 0, 1)},
      {"-62135683200000", 12, Record(0, 0, 0, 0, 0, 0, 0, 0)},
      {"-62135686800000", 12, Record(0, 0, 0, 0, 1, 0, 0, 0)},
      {"-100000000000000", 12, Record(0, 0, 0, 0, 9, 46, 40, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::optional<timesync::ReplyTime> time;
    ASSERT_NO_THROW(time = timesync::ParseReplyTime(Page(c.count), c.zone, false));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->calendar, c.expected);
  }
}

// The count is advanced by the time since the server wrote it, before the
// zone shift and the conversion to a SYSTEMTIME; fractions of a millisecond round with the rest.
TEST(ReplyParser, AdvancesTheCountBeforeTheShift) {
  SettingsInForce ru(reply_test::Russian());
  const struct {
    double advanceMs;
    int zone;
    bool summer;
    rtl::SystemTime expected;
    const char* text;
  } cases[] = {
      {0, 12, false, Record(2024, 12, 2, 17, 16, 0, 34, 567), "17.12.2024 16:00:34"},
      {433, 12, false, Record(2024, 12, 2, 17, 16, 0, 35, 0), "17.12.2024 16:00:35"},
      {432.4, 12, false, Record(2024, 12, 2, 17, 16, 0, 34, 999), "17.12.2024 16:00:34"},
      {28'765'433, 14, true, Record(2024, 12, 3, 18, 3, 0, 0, 0), "18.12.2024 3:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advanceMs);
    const auto time = timesync::ParseReplyTime(Page(kExample), c.zone, c.summer, c.advanceMs);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->calendar, c.expected);
    EXPECT_EQ(time->resultText, c.text);
  }
}

TEST(ReplyParser, AnyZoneIndexIsSafe) {
  SettingsInForce ru(reply_test::Russian());
  // Far-off indices must not overflow the hour sum; the date falls outside.
  EXPECT_EQ(ErrorOf(Page(kExample), INT32_MIN), "'1734451234567' is not a valid date and time");
  EXPECT_EQ(ErrorOf(Page(kExample), INT32_MAX, true),
            "'1734451234567' is not a valid date and time");
}

// Whatever the server sends, the parser gives a date it can stand behind or
// an error: never a field out of range, never undefined behaviour (the
// sanitizers watch this natively). A fixed seed keeps the run repeatable.
TEST(ReplyParser, RandomCountsGiveAValidDateOrAnError) {
  const char alphabet[] = "0123456789000000+-.,eE \t'x";
  std::mt19937 random(20241217);
  std::uniform_int_distribution<int> length(0, 28);
  std::uniform_int_distribution<int> letter(0, sizeof alphabet - 2);
  std::uniform_int_distribution<int> zone(-1, 24);
  int dates = 0;
  for (const auto& settings : {reply_test::Russian(), reply_test::American()}) {
    SettingsInForce inForce(settings);
    for (int i = 0; i < 20000; ++i) {
      std::string count;
      for (int n = length(random); n > 0; --n) count += alphabet[letter(random)];
      std::optional<timesync::ReplyTime> time;
      try {
        time = timesync::ParseReplyTime(Page(count), zone(random), (i & 1) != 0);
      } catch (const rtl::EConvertError&) {
        continue;
      }
      ASSERT_TRUE(time.has_value()) << count;
      ++dates;
      const rtl::SystemTime& t = time->calendar;
      // A real date, or (before day 1) all four date fields zero.
      const bool date = t.wYear >= 1 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
                        t.wDay <= 31 && t.wDayOfWeek <= 6;
      const bool noDate = t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wDayOfWeek == 0;
      ASSERT_TRUE((date || noDate) && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 &&
                  t.wMilliseconds <= 999)
          << count;
      ASSERT_EQ(rtl::DateTimeToSystemTime(time->localTime), t) << count;
      ASSERT_FALSE(time->resultText.empty()) << count;
    }
  }
  EXPECT_GT(dates, 1000);  // the sweep reached the date code, not only the errors
}

}  // namespace

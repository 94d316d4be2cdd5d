// The real user locale through GetLocaleInfoA. Run under Wine with LC_ALL
// set to the locale named by ZELVANE_LOCALE_EXPECT ("ru" or "us"); skipped
// where there is no Windows locale to read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rtl/FormatSettings.h"
#include "rtl/Unicode.h"
#include "sync/ReplyParser.h"

namespace {

std::string Expected() {
  const char* name = std::getenv("ZELVANE_LOCALE_EXPECT");
  return name ? name : "";
}

class RealLocale : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    GTEST_SKIP() << "no Windows locale here";
#else
    if (Expected().empty()) GTEST_SKIP() << "ZELVANE_LOCALE_EXPECT not set";
    rtl::ReloadFormatSettings();
#endif
  }
};

TEST_F(RealLocale, FormatsAreTheLocalesOwn) {
  const rtl::FormatSettings& s = rtl::CurrentFormatSettings();
  if (Expected() == "ru") {
    EXPECT_EQ(s.decimalSeparator, ",");
    EXPECT_EQ(s.shortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(s.dateSeparator, ".");
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_FALSE(s.twelveHour);
    EXPECT_TRUE(s.hourLeadingZero);
    EXPECT_EQ(s.longDayNames[0], std::string(rtl::Utf8(u8"воскресенье")));
  } else if (Expected() == "us") {
    EXPECT_EQ(s.decimalSeparator, ".");
    EXPECT_EQ(s.shortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.dateSeparator, "/");
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_TRUE(s.twelveHour);
    EXPECT_FALSE(s.hourLeadingZero);
    EXPECT_FALSE(s.designatorAhead);
    EXPECT_EQ(s.amDesignator, "AM");
    EXPECT_EQ(s.pmDesignator, "PM");
    EXPECT_EQ(s.longMonthNames[11], "December");
    EXPECT_EQ(s.shortDayNames[0], "Sun");
  } else {
    FAIL() << "unknown locale " << Expected();
  }
}

TEST_F(RealLocale, ResultLineReadsAsTheLocaleWritesIt) {
  const std::string reply = "HTTP/1.1 200 OK\r\n\r\nparseFloat(1734451234567))";
  const auto time = timesync::ParseReplyTime(reply, 12, false);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->resultText, Expected() == "ru" ? "17.12.2024 16:00:34" : "12/17/2024 4:00:34 PM");
  const auto morning = timesync::ParseReplyTime(reply, -1, false);
  ASSERT_TRUE(morning);
  EXPECT_EQ(morning->resultText,
            Expected() == "ru" ? "17.12.2024 03:00:34" : "12/17/2024 3:00:34 AM");
  // The count written with the other locale's separator still reads.
  const auto other = timesync::ParseReplyTime("parseFloat(1500,7))", 12, false);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->calendar.wMilliseconds, 501);
}

}  // namespace

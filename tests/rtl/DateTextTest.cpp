#include <gtest/gtest.h>

#include "rtl/DateText.h"
#include "rtl/Unicode.h"

namespace {

rtl::SystemTime Date(unsigned y, unsigned m, unsigned dow, unsigned d) {
  auto u = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {u(y), u(m), u(dow), u(d), 0, 0, 0, 0};
}

rtl::SystemTime Time(unsigned h, unsigned mi, unsigned s) {
  auto u = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {2024, 12, 2, 17, u(h), u(mi), u(s), 999};
}

TEST(DateText, LaysOutDatesByWindowsFormats) {
  rtl::FormatSettings dash;
  dash.dateSeparator = "-";
  const rtl::FormatSettings fallback;
  const rtl::SystemTime dec17 = Date(2024, 12, 2, 17);
  const rtl::SystemTime mar4 = Date(2005, 3, 5, 4);
  const struct {
    rtl::SystemTime date;
    std::string format;
    const rtl::FormatSettings& settings;
    std::string expected;
  } cases[] = {
      {dec17, "dd.MM.yyyy", fallback, "17.12.2024"},
      {mar4, "dd.MM.yyyy", fallback, "04.03.2005"},
      {mar4, "M/d/yyyy", fallback, "3/4/2005"},
      {mar4, "m/d/yy", fallback, "3/4/05"},  // the fallback format: m is the month
      {mar4, "M/d/yy", dash, "3-4-05"},      // "/" is the date separator
      {mar4, "y", fallback, "05"},
      {mar4, "yyy", fallback, "2005"},
      {Date(5, 1, 1, 2), "yyyy.mm.dd", fallback, "0005.01.02"},
      {mar4, "ddd d MMM yyyy", fallback, "Fri 4 Mar 2005"},
      {mar4, "dddd, MMMM dd", fallback, "Friday, March 04"},
      {dec17, "dddd MMMM", fallback, "Tuesday December"},
      {mar4, rtl::Utf8(u8"yyyy'-й год' d"), fallback, std::string(rtl::Utf8(u8"2005-й год 4"))},
      {mar4, "'It''s' d", fallback, "It's 4"},
      {mar4, "d 'M/d", fallback, "4 M/d"},  // an unclosed quote runs to the end
      {mar4, "d-M_y!", fallback, "4-3_05!"},
      {mar4, "", fallback, ""},
      // A record without a date has no names to show.
      {rtl::SystemTime{}, "dddd MMMM d.M.yy", fallback, "  0.0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::FormatDate(c.date, c.format, c.settings), c.expected) << c.format;
  }
  EXPECT_EQ(rtl::DateToText(dec17, fallback), "12/17/24");
}

TEST(DateText, TimeFollowsClockLeadingZeroAndDesignatorPlace) {
  rtl::FormatSettings h24;
  h24.twelveHour = false;
  h24.designatorAhead = true;  // no designator on the 24-hour clock, wherever it goes
  rtl::FormatSettings h24zero = h24;
  h24zero.hourLeadingZero = true;
  h24zero.timeSeparator = ".";
  rtl::FormatSettings us;
  us.amDesignator = "AM";
  us.pmDesignator = "PM";
  rtl::FormatSettings ahead;
  ahead.designatorAhead = true;
  ahead.hourLeadingZero = true;
  const struct {
    const rtl::FormatSettings& settings;
    rtl::SystemTime time;
    const char* expected;
  } cases[] = {
      {h24, Time(16, 0, 34), "16:00:34"},     {h24, Time(0, 5, 9), "0:05:09"},
      {h24zero, Time(7, 5, 9), "07.05.09"},   {h24zero, Time(23, 59, 59), "23.59.59"},
      {us, Time(0, 0, 0), "12:00:00 AM"},     {us, Time(11, 59, 59), "11:59:59 AM"},
      {us, Time(12, 0, 0), "12:00:00 PM"},    {us, Time(13, 1, 2), "1:01:02 PM"},
      {us, Time(23, 0, 0), "11:00:00 PM"},    {ahead, Time(9, 5, 9), "am 09:05:09"},
      {ahead, Time(21, 5, 9), "pm 09:05:09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::TimeToText(c.time, c.settings), c.expected);
  }
}

}  // namespace

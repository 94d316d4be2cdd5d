#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "AccessLog.h"
#include "TimePage.h"

namespace timeserver {
namespace {

TEST(TimeTexts, KnownInstants) {
  const struct {
    std::int64_t seconds;
    const char* http;
    const char* log;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT", "01/Jan/1970:00:00:00 +0000"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT", "31/Dec/1969:23:59:59 +0000"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT", "29/Feb/2000:00:00:00 +0000"},
      {1734451234, "Tue, 17 Dec 2024 16:00:34 GMT", "17/Dec/2024:16:00:34 +0000"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT", "31/Dec/2099:23:59:59 +0000"},
  };
  for (const auto& c : cases) {
    char http[29], log[26];
    FormatHttpDate(c.seconds, http);
    FormatLogTime(c.seconds, log);
    EXPECT_EQ(std::string(http, 29), c.http);
    EXPECT_EQ(std::string(log, 26), c.log);
  }
}

#ifndef _WIN32
// The civil-date arithmetic against the C library over 1900..2200, a few
// hours apart so every day and both sides of midnight come up.
TEST(TimeTexts, AgreeWithGmtimeOverCenturies) {
  for (std::int64_t s = -2208988800; s < 7258118400; s += 86400 * 7 / 5 + 3599) {
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    char expectedHttp[64], expectedLog[64];
    std::strftime(expectedHttp, sizeof expectedHttp, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    std::strftime(expectedLog, sizeof expectedLog, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    char http[29], log[26];
    FormatHttpDate(s, http);
    FormatLogTime(s, log);
    ASSERT_EQ(std::string(http, 29), expectedHttp) << s;
    ASSERT_EQ(std::string(log, 26), expectedLog) << s;
  }
}
#endif

}  // namespace
}  // namespace timeserver

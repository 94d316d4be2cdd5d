#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TimePage.h"
#include "facts/Zones.h"
#include "sync/ReplyParser.h"

namespace timeserver {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point AtMillis(std::int64_t ms) {
  return system_clock::time_point(milliseconds(ms));
}

std::string Reply(const ReplyHead& head, std::int64_t ms) {
  char out[kMaxReplySize];
  const ReplySize size = WriteReply(head, AtMillis(ms), out);
  EXPECT_LE(size.total, kMaxReplySize);
  return std::string(out, size.total);
}

// The instant Zelvane's own reply parser reads from the whole reply, head
// and all, as UTC; nothing when it finds no count.
std::optional<rtl::SystemTime> ReadByZelvane(const std::string& reply) {
  const auto time = timesync::ParseReplyTime(reply, facts::kZoneGmt0, false);
  if (!time) return std::nullopt;
  return time->calendar;
}

rtl::SystemTime Utc(unsigned y, unsigned mo, unsigned dow, unsigned d, unsigned h, unsigned mi,
                    unsigned s, unsigned ms) {
  auto u = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {u(y), u(mo), u(dow), u(d), u(h), u(mi), u(s), u(ms)};
}

TEST(RouteTarget, OriginAndAbsoluteForms) {
  const struct {
    const char* target;
    Route route;
  } cases[] = {
      {"/", Route::kTimePage},
      {"/?", Route::kTimePage},
      {"/time/scripts/clock-8/runner.php", Route::kTimePage},
      {"/time/scripts/clock-8/runner.php?tz=europe_bucharest", Route::kTimePage},
      {"/time/scripts/clock-8/runner.php?", Route::kTimePage},
      {"http://localhost/time/scripts/clock-8/runner.php?tz=europe_bucharest", Route::kTimePage},
      {"HTTP://Example.ORG:8080/", Route::kTimePage},
      {"http://example.org", Route::kTimePage},
      {"http://example.org?x=1", Route::kTimePage},
      {"/index.html", Route::kNotFound},
      {"/time/scripts/clock-8/runner.phpx", Route::kNotFound},
      {"/time/scripts/clock-8/", Route::kNotFound},
      {"/time/scripts/clock-8/runner.php/", Route::kNotFound},
      {"//", Route::kNotFound},
      {"http://example.org/other?tz=x", Route::kNotFound},
      {"", Route::kBadTarget},
      {"*", Route::kBadTarget},
      {"time/scripts/clock-8/runner.php", Route::kBadTarget},
      {"example.org:80", Route::kBadTarget},
      {"http:///", Route::kBadTarget},
      {"ftp://example.org/", Route::kBadTarget},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RouteTarget(c.target), c.route) << c.target;
  }
}

TEST(WriteReply, TimePageCarriesTheInstantWhereZelvaneLooks) {
  const std::string reply = Reply({}, 1734451234567);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // Tuesday.
  EXPECT_EQ(ReadByZelvane(reply), Utc(2024, 12, 2, 17, 16, 0, 34, 567));
  EXPECT_NE(reply.find("new Date(parseFloat(1734451234567))"), std::string::npos);
  EXPECT_NE(reply.find("\r\nDate: Tue, 17 Dec 2024 16:00:34 GMT\r\n"), std::string::npos);
  EXPECT_NE(reply.find("\r\nCache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(reply.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // The marker must not occur in the head, where Zelvane would find it first.
  const auto bodyAt = reply.find("\r\n\r\n") + 4;
  EXPECT_EQ(reply.find("parseFloat"), reply.find("parseFloat", bodyAt));
  const std::string length = "Content-Length: " + std::to_string(reply.size() - bodyAt) + "\r\n";
  EXPECT_NE(reply.find(length), std::string::npos) << reply;
}

TEST(WriteReply, CountsOfOtherLengthsKeepTheFramingAndReadRight) {
  // The dates as Python's datetime gives them (day of week 0 is Sunday).
  const struct {
    std::int64_t ms;
    rtl::SystemTime utc;
  } cases[] = {
      {0, Utc(1970, 1, 4, 1, 0, 0, 0, 0)},
      {999, Utc(1970, 1, 4, 1, 0, 0, 0, 999)},
      {999999999999, Utc(2001, 9, 0, 9, 1, 46, 39, 999)},
      {9000000000000, Utc(2255, 3, 3, 14, 16, 0, 0, 0)},
      {-1, Utc(1969, 12, 3, 31, 23, 59, 59, 999)},
  };
  for (const auto& c : cases) {
    const std::string reply = Reply({}, c.ms);
    const auto bodyAt = reply.find("\r\n\r\n") + 4;
    EXPECT_NE(reply.find("Content-Length: " + std::to_string(reply.size() - bodyAt) + "\r\n"),
              std::string::npos)
        << c.ms;
    EXPECT_EQ(ReadByZelvane(reply), c.utc) << c.ms;
  }
}

TEST(WriteReply, HeadHasTheSameHeadersAndNoBody) {
  const std::string get = Reply({}, 1734451234567);
  ReplyHead head;
  head.headOnly = true;
  char out[kMaxReplySize];
  const ReplySize size = WriteReply(head, AtMillis(1734451234567), out);
  EXPECT_EQ(size.body, 0u);
  EXPECT_EQ(std::string(out, size.total), get.substr(0, get.find("\r\n\r\n") + 4));
  EXPECT_EQ(ReadByZelvane(std::string(out, size.total)), std::nullopt);
}

TEST(WriteReply, ConnectionHeaderFollowsKeepAliveAndVersion) {
  const struct {
    bool keepAlive, http10;
    const char* expected;  // nullptr: no Connection header
  } cases[] = {
      {true, false, nullptr},
      {false, false, "Connection: close"},
      {true, true, "Connection: keep-alive"},
      {false, true, "Connection: close"},
  };
  for (const auto& c : cases) {
    ReplyHead head;
    head.keepAlive = c.keepAlive;
    head.http10 = c.http10;
    const std::string reply = Reply(head, 0);
    if (c.expected) {
      EXPECT_NE(reply.find(std::string("\r\n") + c.expected + "\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(reply.find("Connection:"), std::string::npos);
    }
  }
}

TEST(WriteReply, ErrorRepliesAreSmallTextWithoutTheMarker) {
  for (Status status :
       {Status::kBadRequest, Status::kNotFound, Status::kMethodNotAllowed, Status::kRequestTimeout,
        Status::kPayloadTooLarge, Status::kHeaderFieldsTooLarge}) {
    ReplyHead head;
    head.status = status;
    const std::string reply = Reply(head, 1734451234567);
    const std::string statusLine = "HTTP/1.1 " + std::to_string(static_cast<int>(status)) + " " +
                                   std::string(ReasonPhrase(status)) + "\r\n";
    EXPECT_EQ(reply.rfind(statusLine, 0), 0u) << reply;
    EXPECT_EQ(reply.find("parseFloat"), std::string::npos);
    EXPECT_EQ(ReadByZelvane(reply), std::nullopt);
    EXPECT_EQ(reply.find("Allow: GET, HEAD") != std::string::npos,
              status == Status::kMethodNotAllowed);
  }
}

TEST(UnixMillis, RoundsDownBeforeTheEpochToo) {
  using std::chrono::microseconds;
  EXPECT_EQ(UnixMillis(system_clock::time_point(microseconds(1500))), 1);
  EXPECT_EQ(UnixMillis(system_clock::time_point(microseconds(-1500))), -2);
}

}  // namespace
}  // namespace timeserver

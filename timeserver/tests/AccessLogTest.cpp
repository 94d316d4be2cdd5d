#include <gtest/gtest.h>

#include <string>

#include "AccessLog.h"

namespace timeserver {
namespace {

struct StringSink : LogSink {
  void Write(std::string_view t) override {
    text += t;
    ++writes;
  }
  std::string text;
  int writes = 0;
};

TEST(AccessLog, CommonLogFormatLines) {
  StringSink sink;
  {
    LogBuffer log(sink);
    log.AddRequest("127.0.0.1", 1734451234, "GET / HTTP/1.1", 200, 312);
    log.AddRequest("::1", 1734451235, "", 400, 0);
    EXPECT_EQ(sink.writes, 0);  // gathered until flushed
  }
  EXPECT_EQ(sink.text,
            "127.0.0.1 - - [17/Dec/2024:16:00:34 +0000] \"GET / HTTP/1.1\" 200 312\n"
            "::1 - - [17/Dec/2024:16:00:35 +0000] \"-\" 400 -\n");
}

TEST(AccessLog, RequestLineCannotForgeLogText) {
  std::string out;
  AppendEscaped(out, "GET /\"a\\b\r\n1.2.3.4 - - \x01\xff", 100);
  EXPECT_EQ(out, "GET /\\x22a\\x5cb\\x0d\\x0a1.2.3.4 - - \\x01\\xff");
  out.clear();
  AppendEscaped(out, std::string(5000, 'a'), 1024);
  EXPECT_EQ(out, std::string(1024, 'a') + "...");
}

TEST(AccessLog, FullBufferIsWrittenWhole) {
  StringSink sink;
  LogBuffer log(sink);
  while (!log.Full()) log.AddRequest("127.0.0.1", 0, "GET / HTTP/1.1", 200, 1);
  log.Flush();
  EXPECT_EQ(sink.writes, 1);
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(sink.text.back(), '\n');
}

}  // namespace
}  // namespace timeserver

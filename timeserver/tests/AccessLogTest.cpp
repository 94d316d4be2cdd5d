#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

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

  // In a line, after others: every byte escaped and the cut, the longest
  // form a line can take.
  StringSink sink;
  {
    LogBuffer log(sink);
    log.AddRequest("127.0.0.1", 1734451234, "GET / HTTP/1.1", 200, 312);
    log.AddRequest("127.0.0.1", 1734451234, std::string(2000, '"'), 400, 15);
  }
  std::string escaped;
  for (int i = 0; i < 1024; ++i) escaped += "\\x22";
  EXPECT_EQ(sink.text,
            "127.0.0.1 - - [17/Dec/2024:16:00:34 +0000] \"GET / HTTP/1.1\" 200 312\n"
            "127.0.0.1 - - [17/Dec/2024:16:00:34 +0000] \"" +
                escaped + "...\" 400 15\n");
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

// A sink that takes nothing until it is opened.
class GatedSink : public LogSink {
 public:
  void Write(std::string_view t) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    text_ += t;
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (bounded) until a write has begun.
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_ > 0; });
  }
  // Waits (bounded) until the text holds `part`; returns all of it.
  std::string WaitFor(const std::string& part) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5),
                      [&] { return text_.find(part) != std::string::npos; });
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::string text_;
};

TEST(AsyncLog, WritersNeverWaitForASlowSinkAndDropsAreCounted) {
  GatedSink sink;
  AsyncLogSink log(sink, 1000, std::chrono::milliseconds(50));
  const std::string line = std::string(99, 'x') + "\n";
  log.Write(line);  // the thread takes it, and blocks in the sink
  ASSERT_TRUE(sink.WaitEntered());
  // Ten lines fill the buffer; the rest must neither wait nor be kept.
  for (int i = 0; i < 30; ++i) log.Write(line);
  log.Write(line + line);
  EXPECT_EQ(log.Dropped(), 22u);
  sink.Open();
  const std::string text = sink.WaitFor(" log lines dropped");
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += line;
  expected +=
      "zelvane-timeserver: 22 log lines dropped: the log was written slower than requests came\n";
  EXPECT_EQ(text, expected);
  // Counted once: the next report only for new drops.
  log.Write("later\n");
  EXPECT_TRUE(log.Close(std::chrono::seconds(5)));
  EXPECT_EQ(sink.WaitFor("later").substr(text.size()), "later\n");
}

TEST(AsyncLog, CloseGivesUpOnASinkThatNeverTakes) {
  // Outlives the test: the thread left behind may still be in it at the end.
  static GatedSink sink;
  {
    AsyncLogSink log(sink);
    log.Write("a line\n");
    ASSERT_TRUE(sink.WaitEntered());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(log.Close(std::chrono::milliseconds(200)));
    const auto second = std::chrono::steady_clock::now();
    EXPECT_GE(second - start, std::chrono::milliseconds(190));
    EXPECT_FALSE(log.Close(std::chrono::milliseconds(200)));  // no second wait
    EXPECT_LT(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(150));
    log.Write("after the end\n");  // dropped, not blocked
  }
  sink.Open();  // lets the thread that was left behind finish
  EXPECT_EQ(sink.WaitFor("dropped"),
            "a line\nzelvane-timeserver: 1 log lines dropped: the log was written slower than "
            "requests came\n");
}

// A busy server's workers must not wake the log thread for each block
// they hand over: a wake-up is a system call on the serving thread. Lines
// that come while the thread gathers go out in one write.
TEST(AsyncLog, LinesThatComeTogetherGoOutInOneWrite) {
  StringSink sink;  // written by the log's thread only, read after Close
  const auto start = std::chrono::steady_clock::now();
  {
    AsyncLogSink log(sink);
    for (int i = 0; i < 200; ++i) {
      log.Write("line " + std::to_string(i) + "\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(log.Close(std::chrono::seconds(5)));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 200);
  // At most one write per gathering, and one for what Close found. A busy
  // machine only makes the gatherings longer and the writes fewer.
  EXPECT_LE(sink.writes, elapsed / kAsyncLogGather + 2) << "in " << elapsed.count() << " ns";
}

TEST(AsyncLog, CloseWritesOutEverything) {
  StringSink sink;
  {
    AsyncLogSink log(sink);
    for (int i = 0; i < 1000; ++i) log.Write("line " + std::to_string(i) + "\n");
    EXPECT_TRUE(log.Close(std::chrono::seconds(5)));
    EXPECT_EQ(log.Dropped(), 0u);
  }
  EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 1000);
  EXPECT_EQ(sink.text.substr(sink.text.size() - 9), "line 999\n");
}

}  // namespace
}  // namespace timeserver

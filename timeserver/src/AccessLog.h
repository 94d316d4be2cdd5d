#pragma once
// The access log: one line per request in Common Log Format, gathered per
// worker thread and written out in blocks, so logging never serialises the
// workers on every request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace timeserver {

/// Where finished blocks of log text go. Write is called from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view text) = 0;
};

/// Writes straight to a file descriptor (standard error in the program),
/// without stdio's buffer or lock. Blocks while the descriptor does.
class FileLogSink : public LogSink {
 public:
  explicit FileLogSink(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;

 private:
  int fd_;
};

/// How long the thread of an AsyncLogSink gathers text after the first of
/// a block, before it writes the block (sooner when its buffer is half
/// full): a busy server's workers then never wake it.
inline constexpr std::chrono::milliseconds kAsyncLogGather{10};

/// Puts a bounded buffer and a thread of its own in front of a slower
/// sink: Write only copies, and never waits for the sink. Text that finds
/// the buffer full is dropped, whole blocks at a time, and the dropped
/// lines are counted in a line of their own, at most once per
/// `reportEvery`, once the sink takes text again.
class AsyncLogSink : public LogSink {
 public:
  explicit AsyncLogSink(LogSink& out, std::size_t capacity = 1 << 20,
                        std::chrono::milliseconds reportEvery = std::chrono::seconds(1));
  /// Close(kCloseWait).
  ~AsyncLogSink() override;
  AsyncLogSink(const AsyncLogSink&) = delete;
  AsyncLogSink& operator=(const AsyncLogSink&) = delete;

  void Write(std::string_view text) override;
  /// Writes out what is buffered (and the count of dropped lines) and ends
  /// the thread, waiting at most `limit` for the sink. False when the sink
  /// did not take it all in time: the thread is then left to finish (or
  /// block) on its own, and later text is dropped. Waits only the first time.
  bool Close(std::chrono::milliseconds limit);
  /// Lines dropped so far.
  std::uint64_t Dropped() const;

  static constexpr std::chrono::milliseconds kCloseWait{300};

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// One thread's pending lines. Not thread-safe: each worker owns one.
class LogBuffer {
 public:
  explicit LogBuffer(LogSink& sink);
  ~LogBuffer() { Flush(); }

  /// Appends one request line:
  /// `peer - - [time] "request line" status bytes`, where a request line
  /// that isn't there is "-", and bytes that could forge log text are
  /// written as \xHH.
  void AddRequest(std::string_view peer, std::int64_t unixSeconds, std::string_view requestLine,
                  int status, std::size_t bodyBytes);
  /// Appends a free-form line (server events).
  void AddNote(std::string_view text);

  bool Empty() const { return text_.empty(); }
  /// True once enough text has gathered to be worth a write.
  bool Full() const { return text_.size() >= kFlushSize; }
  void Flush();

  static constexpr std::size_t kFlushSize = std::size_t{32} * 1024;

 private:
  LogSink& sink_;
  std::string text_;
  std::int64_t cachedSecond_ = INT64_MIN;
  char cachedTime_[26];
};

/// "01/Jan/1970:00:00:00 +0000" (26 characters), a line's time.
void FormatLogTime(std::int64_t unixSeconds, char* out);

/// Appends `text` to `out` with quotes, backslashes, control and non-ASCII
/// bytes escaped as \xHH, cut at `maxBytes` of input (marked by "...").
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes);

}  // namespace timeserver

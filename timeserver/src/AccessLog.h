#pragma once
// The access log: one line per request in Common Log Format, gathered per
// worker thread and written out in blocks, so logging never serialises the
// workers on every request.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace timeserver {

/// Where finished blocks of log text go. Write is called from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view text) = 0;
};

/// Writes to a stdio stream (standard error in the program), flushed per block.
class StreamLogSink : public LogSink {
 public:
  explicit StreamLogSink(std::FILE* stream) : stream_(stream) {}
  void Write(std::string_view text) override;

 private:
  std::mutex mutex_;
  std::FILE* stream_;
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

  static constexpr std::size_t kFlushSize = 32 * 1024;

 private:
  LogSink& sink_;
  std::string text_;
  std::int64_t cachedSecond_ = INT64_MIN;
  char cachedTime_[26];
};

/// Appends `text` to `out` with quotes, backslashes, control and non-ASCII
/// bytes escaped as \xHH, cut at `maxBytes` of input (marked by "...").
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes);

}  // namespace timeserver

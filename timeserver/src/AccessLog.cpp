#include "AccessLog.h"

#include <algorithm>
#include <array>
#include <charconv>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include "CivilTime.h"

namespace timeserver {

void FileLogSink::Write(std::string_view text) {
  while (!text.empty()) {
#ifdef _WIN32
    const int n = _write(fd_, text.data(),
                         static_cast<unsigned>(std::min<std::size_t>(text.size(), 1 << 20)));
#else
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return;  // nowhere to write: the text is lost, serving goes on
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Shared with the thread, which may outlive the sink when its own sink blocks.
struct AsyncLogSink::State {
  LogSink& out;
  const std::size_t capacity;
  const std::chrono::milliseconds reportEvery;
  std::mutex mutex;
  std::condition_variable wake;  // for the thread: text, or the end
  std::condition_variable idle;  // for Close: all written
  std::string text;
  std::uint64_t dropped = 0;  // since the last report
  std::uint64_t droppedAll = 0;
  bool resting = false;  // the thread waits for the first text of a block
  bool writing = false;
  bool closing = false;
  bool ended = false;

  State(LogSink& o, std::size_t c, std::chrono::milliseconds r)
      : out(o), capacity(c), reportEvery(r) {}

  // Half full: the thread writes now rather than at the end of its gathering.
  bool Pressing() const { return text.size() >= capacity / 2; }

  void Run() {
    using Clock = std::chrono::steady_clock;
    auto lastReport = Clock::now();
    std::string block;
    std::unique_lock lock(mutex);
    for (;;) {
      resting = true;
      wake.wait_for(lock, reportEvery, [&] { return !text.empty() || closing; });
      resting = false;
      // What comes in the next moments goes out with it: one write and one
      // wake-up of this thread for them all, none asked of the writers.
      if (!text.empty()) {
        wake.wait_for(lock, kAsyncLogGather, [&] { return closing || Pressing(); });
      }
      block.clear();
      block.swap(text);
      const auto now = Clock::now();
      if (dropped > 0 && (closing || now - lastReport >= reportEvery)) {
        block += "zelvane-timeserver: " + std::to_string(dropped) +
                 " log lines dropped: the log was written slower than requests came\n";
        dropped = 0;
        lastReport = now;
      }
      if (block.empty()) {
        if (closing) break;
        continue;
      }
      writing = true;
      lock.unlock();
      out.Write(block);
      if (block.capacity() > 2 * capacity) std::string().swap(block);
      lock.lock();
      writing = false;
    }
    ended = true;
    idle.notify_all();
  }
};

AsyncLogSink::AsyncLogSink(LogSink& out, std::size_t capacity,
                           std::chrono::milliseconds reportEvery)
    : state_(std::make_shared<State>(out, capacity, reportEvery)) {
  state_->text.reserve(std::min(capacity, std::size_t{64} * 1024));
  std::thread([state = state_] { state->Run(); }).detach();
}

AsyncLogSink::~AsyncLogSink() {
  Close(kCloseWait);
}

void AsyncLogSink::Write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(state_->mutex);
  if (state_->closing || state_->text.size() + text.size() > state_->capacity) {
    const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    state_->dropped += lines;
    state_->droppedAll += lines;
    return;
  }
  // A wake-up costs the writer a system call: only for the first text
  // while the thread rests, or for a buffer that fills.
  const bool first = state_->resting && state_->text.empty();
  const bool pressing = state_->Pressing();
  state_->text += text;
  if (first || (!pressing && state_->Pressing())) state_->wake.notify_one();
}

bool AsyncLogSink::Close(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  if (state_->closing) return state_->ended;  // waited for once already
  state_->closing = true;
  state_->wake.notify_one();
  return state_->idle.wait_for(lock, limit, [&] { return state_->ended; });
}

std::uint64_t AsyncLogSink::Dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->droppedAll;
}

LogBuffer::LogBuffer(LogSink& sink) : sink_(sink) {
  text_.reserve(kFlushSize + 4096);
}

namespace {

// A request line's escaped form for at most this many of its bytes, and
// the mark of a cut: an escaped byte takes four characters.
constexpr std::size_t EscapedRoom(std::size_t bytes) {
  return 4 * bytes + 3;
}

// Writes `text` cut at `maxBytes` and escaped at `out`, which has
// EscapedRoom(maxBytes) characters of room; returns the end. Written
// through a pointer: a string's append per byte costs more than the line's
// other parts together.
char* PutEscaped(char* out, std::string_view text, std::size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in != end) {
    // A run of bytes that stand for themselves goes in one copy.
    const char* run = in;
    while (run != end && kPlain[static_cast<unsigned char>(*run)]) ++run;
    out = std::copy(in, run, out);
    if (run == end) break;
    const auto c = static_cast<unsigned char>(*run);
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kHex[c >> 4];
    *out++ = kHex[c & 15];
    in = run + 1;
  }
  if (cut) out = std::copy_n("...", 3, out);
  return out;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes) {
  const std::size_t start = out.size();
  out.resize(start + EscapedRoom(std::min(text.size(), maxBytes)));
  char* const end = PutEscaped(out.data() + start, text, maxBytes);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void FormatLogTime(std::int64_t unixSeconds, char* out) {
  const CivilTime c = ToCivil(unixSeconds);
  char* p = PutDate(out, c, '/');
  *p++ = ':';
  p = PutClock(p, c);
  std::string_view(" +0000").copy(p, 6);
}

void LogBuffer::AddRequest(std::string_view peer, std::int64_t unixSeconds,
                           std::string_view requestLine, int status, std::size_t bodyBytes) {
  if (unixSeconds != cachedSecond_) {
    FormatLogTime(unixSeconds, cachedTime_);
    cachedSecond_ = unixSeconds;
  }
  static constexpr std::size_t kMaxRequestLine = 1024;
  static constexpr std::size_t kNumber = 24;  // room for one number
  // The line is written in place, in room enough for its longest form,
  // and the string cut back to what was written.
  const std::size_t start = text_.size();
  text_.resize(start + peer.size() + sizeof " - - [" + sizeof cachedTime_ + sizeof "] \"" +
               EscapedRoom(std::min(requestLine.size(), kMaxRequestLine)) + sizeof "\" " +
               2 * kNumber + sizeof "\n");
  char* p = std::copy(peer.begin(), peer.end(), text_.data() + start);
  p = std::copy_n(" - - [", 6, p);
  p = std::copy_n(cachedTime_, sizeof cachedTime_, p);
  p = std::copy_n("] \"", 3, p);
  if (requestLine.empty()) {
    *p++ = '-';
  } else {
    p = PutEscaped(p, requestLine, kMaxRequestLine);
  }
  p = std::copy_n("\" ", 2, p);
  p = std::to_chars(p, p + kNumber, status).ptr;
  *p++ = ' ';
  if (bodyBytes == 0) {
    *p++ = '-';
  } else {
    p = std::to_chars(p, p + kNumber, bodyBytes).ptr;
  }
  *p++ = '\n';
  text_.resize(static_cast<std::size_t>(p - text_.data()));
}

void LogBuffer::AddNote(std::string_view text) {
  text_ += "zelvane-timeserver: ";
  text_ += text;
  text_ += '\n';
}

void LogBuffer::Flush() {
  if (text_.empty()) return;
  sink_.Write(text_);
  text_.clear();
}

}  // namespace timeserver

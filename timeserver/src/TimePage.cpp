#include "TimePage.h"

#include <charconv>
#include <cstring>

#include "CivilTime.h"
#include "Signer.h"
#include "facts/TimePageCount.h"
#include "facts/TimePagePath.h"

namespace timeserver {
namespace {

constexpr std::string_view kTimeScriptPath = facts::kTimePagePath;

// The page around the count and its markers. Zelvane takes the first
// facts::kCountStart of the whole reply and the text up to the next
// facts::kCountEnd, so neither may occur in the headers or before the count,
// and the count is followed by kCountEnd at once. In the script the markers
// are the call that makes the count a number and the close of the Date.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Current time</title></head>\n"
    "<body><p id=\"now\"></p>\n"
    "<script>\n"
    "var now = new Date(";
constexpr std::string_view kPageTail =
    ";\n"
    "document.getElementById(\"now\").textContent = now.toUTCString();\n"
    "</script>\n"
    "</body></html>\n";

char* Put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* PutNumber(char* p, std::int64_t v) {
  return std::to_chars(p, p + 24, v).ptr;
}

// The Date text changes once a second; each thread keeps its last one.
const char* CachedHttpDate(std::int64_t unixSeconds) {
  thread_local std::int64_t cachedSecond = INT64_MIN;
  thread_local char cachedText[29];
  if (unixSeconds != cachedSecond) {
    FormatHttpDate(unixSeconds, cachedText);
    cachedSecond = unixSeconds;
  }
  return cachedText;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Route RouteTarget(std::string_view target) {
  if (StartsWithNoCase(target, "http://")) {
    // Absolute form: the authority runs to the first "/" or "?"; an empty
    // path stands for "/".
    target.remove_prefix(7);
    const std::size_t end = target.find_first_of("/?");
    if (end == 0) return Route::kBadTarget;  // no host
    if (end == std::string_view::npos) return Route::kTimePage;
    target.remove_prefix(end);
    if (target.front() == '?') return Route::kTimePage;
  } else if (target.empty() || target.front() != '/') {
    return Route::kBadTarget;
  }
  const std::string_view path = target.substr(0, target.find('?'));
  return path == "/" || path == kTimeScriptPath ? Route::kTimePage : Route::kNotFound;
}

std::string_view ReasonPhrase(Status status) {
  switch (status) {
    case Status::kOk:
      return "OK";
    case Status::kBadRequest:
      return "Bad Request";
    case Status::kNotFound:
      return "Not Found";
    case Status::kMethodNotAllowed:
      return "Method Not Allowed";
    case Status::kRequestTimeout:
      return "Request Timeout";
    case Status::kPayloadTooLarge:
      return "Payload Too Large";
    case Status::kHeaderFieldsTooLarge:
      return "Request Header Fields Too Large";
  }
  return "Error";
}

std::int64_t UnixMillis(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  return floor<milliseconds>(t.time_since_epoch()).count();
}

void FormatHttpDate(std::int64_t unixSeconds, char* out) {
  const CivilTime c = ToCivil(unixSeconds);
  char* p = Put(PutWeekday(out, c), ", ");
  p = PutDate(p, c, ' ');
  *p++ = ' ';
  Put(PutClock(p, c), " GMT");
}

namespace {

// An error reply's whole body, "404 Not Found\n"; its length.
std::size_t PutErrorText(char* out, Status status) {
  char* e = PutNumber(out, static_cast<int>(status));
  *e++ = ' ';
  e = Put(e, ReasonPhrase(status));
  *e++ = '\n';
  return static_cast<std::size_t>(e - out);
}

// The status line and the header fields, through the empty line.
char* PutHead(char* p, const ReplyHead& head, std::int64_t millis, std::size_t bodySize) {
  p = Put(p, "HTTP/1.1 ");
  p = PutNumber(p, static_cast<int>(head.status));
  *p++ = ' ';
  p = Put(p, ReasonPhrase(head.status));
  p = Put(p, "\r\nServer: zelvane-timeserver\r\nDate: ");
  p = Put(p, std::string_view(CachedHttpDate(FloorDiv(millis, 1000)), 29));
  p = Put(p, head.status == Status::kOk ? "\r\nContent-Type: text/html; charset=utf-8"
                                        : "\r\nContent-Type: text/plain; charset=utf-8");
  p = Put(p, "\r\nContent-Length: ");
  p = PutNumber(p, static_cast<std::int64_t>(bodySize));
  p = Put(p, "\r\nCache-Control: no-store");
  if (head.status == Status::kMethodNotAllowed) p = Put(p, "\r\nAllow: GET, HEAD");
  if (!head.keepAlive) {
    p = Put(p, "\r\nConnection: close");
  } else if (head.http10) {
    p = Put(p, "\r\nConnection: keep-alive");
  }
  return Put(p, "\r\n\r\n");
}

}  // namespace

ReplySize WriteReply(const ReplyHead& head, std::chrono::system_clock::time_point now, char* out,
                     const Signer* signer, std::string_view nonce) {
  const std::int64_t millis = UnixMillis(now);
  const bool page = head.status == Status::kOk;
  // The page's count, or an error's whole body.
  char text[64];
  const std::size_t textSize = page ? static_cast<std::size_t>(PutNumber(text, millis) - text)
                                    : PutErrorText(text, head.status);
  // A signed page has its signature line after the count's line (HEAD too,
  // for the length its GET twin would have).
  char line[kMaxSignatureLine];
  const std::size_t lineSize =
      page && signer && !nonce.empty()
          ? signer->WriteSignatureLine(nonce, std::string_view(text, textSize), line)
          : 0;
  const std::size_t countLineEnd = kPageTail.find('\n') + 1;
  const std::size_t bodySize = page ? kPageHead.size() + facts::kCountStart.size() + textSize +
                                          facts::kCountEnd.size() + kPageTail.size() + lineSize
                                    : textSize;

  char* p = PutHead(out, head, millis, bodySize);
  if (!head.headOnly) {
    if (page) p = Put(Put(p, kPageHead), facts::kCountStart);
    p = Put(p, std::string_view(text, textSize));
    if (page) {
      p = Put(p, facts::kCountEnd);
      p = Put(p, kPageTail.substr(0, countLineEnd));
      p = Put(p, std::string_view(line, lineSize));
      p = Put(p, kPageTail.substr(countLineEnd));
    }
  }
  return {static_cast<std::size_t>(p - out), head.headOnly ? 0 : bodySize};
}

ReplySize ReplyBuffer::Write(const ReplyHead& head, std::chrono::system_clock::time_point now,
                             const Signer* signer, std::string_view nonce) {
  const std::int64_t millis = UnixMillis(now);
  // A signature answers its nonce alone; a reply without one is the same
  // for everybody within the millisecond.
  const bool signs = signer != nullptr && !nonce.empty();
  if (reusable_ && !signs && millis == millis_ && head == head_) {
    return size_;
  }
  size_ = WriteReply(head, now, bytes_.data(), signer, nonce);
  head_ = head;
  millis_ = millis;
  reusable_ = !signs;
  return size_;
}

}  // namespace timeserver

#pragma once
// The replies of the time server, written into a caller's buffer without
// allocating: the time page, its HEAD twin and the error replies.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace timeserver {

class Signer;  // Signer.h

/// What a request target names. Origin form ("/path?query") and absolute
/// form ("http://host/path?query") are both accepted.
enum class Route {
  kTimePage,   // "/" or the time script path, any query
  kNotFound,   // a well-formed target naming something else
  kBadTarget,  // neither origin nor absolute form
};

/// Classifies a request target exactly as received (no percent-decoding).
Route RouteTarget(std::string_view target);

enum class Status : int {
  kOk = 200,
  kBadRequest = 400,
  kNotFound = 404,
  kMethodNotAllowed = 405,
  kRequestTimeout = 408,
  kPayloadTooLarge = 413,
  kHeaderFieldsTooLarge = 431,
};

std::string_view ReasonPhrase(Status status);

struct ReplyHead {
  Status status = Status::kOk;
  bool headOnly = false;  // HEAD: the same headers, no body
  bool keepAlive = true;  // false: "Connection: close", the caller closes after it
  bool http10 = false;    // an HTTP/1.0 client keeps alive only when told so

  // Every field: a kept reply (ReplyBuffer) serves only the same head.
  bool operator==(const ReplyHead&) const = default;
};

/// Room that WriteReply may use; every reply fits, a signed page of the
/// largest key too.
inline constexpr std::size_t kMaxReplySize = 2048;

struct ReplySize {
  std::size_t total;  // bytes to send
  std::size_t body;   // of which body (what a GET would carry is not counted for HEAD)
};

/// Writes the complete reply for `head` into `out` (kMaxReplySize bytes). The
/// time page carries `now` as milliseconds since 1970-01-01 00:00 UTC and
/// the Date header the same instant.
/// With a signer and a nonce, the page carries the signature line of that
/// nonce and its count right after the count's line (Signer.h).
ReplySize WriteReply(const ReplyHead& head, std::chrono::system_clock::time_point now, char* out,
                     const Signer* signer = nullptr, std::string_view nonce = {});

/// One thread's reply, kept while the next request asks for the same: a
/// busy server answers many requests within a millisecond, and each of
/// them would write the same bytes again.
class ReplyBuffer {
 public:
  /// The reply WriteReply would write, in Data(); written anew only when
  /// the last one was another, or signed.
  ReplySize Write(const ReplyHead& head, std::chrono::system_clock::time_point now,
                  const Signer* signer = nullptr, std::string_view nonce = {});
  const char* Data() const { return bytes_.data(); }

 private:
  std::array<char, kMaxReplySize> bytes_;
  ReplySize size_{0, 0};
  ReplyHead head_;
  std::int64_t millis_ = 0;
  bool reusable_ = false;
};

/// "Thu, 01 Jan 1970 00:00:00 GMT" (29 characters) for seconds since the epoch.
void FormatHttpDate(std::int64_t unixSeconds, char* out);

/// Milliseconds since the epoch, rounded down.
std::int64_t UnixMillis(std::chrono::system_clock::time_point t);

}  // namespace timeserver

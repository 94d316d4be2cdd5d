#pragma once
// The socket transport: name lookups, sending a block in full, and reading a
// whole reply while the window keeps processing its messages. The sockets
// belong to the caller; nothing here opens, shuts down or closes one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/SocketApi.h"
#include "rtl/MessagePump.h"

namespace net {

/// Bytes asked for by each read, and the growth of the block before it.
inline constexpr int kReceiveChunk = 3072;
/// The pause after each read, before the test for more waiting bytes.
inline constexpr std::uint32_t kReceivePauseMs = 200;

/// What bounds one exchange's traffic: a deadline on a monotonic clock and
/// the most bytes a reply may have. Without a clock there is no deadline.
struct ExchangeBounds {
  std::function<std::int64_t()> clock;  // microseconds, monotonic
  std::int64_t deadline = 0;            // on that clock
  std::uint32_t seconds = 0;            // the time allowed, for the message
  std::size_t maxBytes = SIZE_MAX;
  /// The clock's reading when the first bytes of the reply had come; set by
  /// ReceiveText, -1 until then.
  std::int64_t firstBytes = -1;

  /// Milliseconds left before the deadline, rounded up; 0 once it is reached.
  std::uint32_t RemainingMs() const;
};

/// Raises the error of an exchange that ran out of time:
/// "No complete reply within %u seconds".
[[noreturn]] void RaiseDeadline(const ExchangeBounds& bounds);

/// Sends count bytes, calling send until all went, send fails, or the
/// application is quitting. Reports nothing.
void SendAll(SocketApi& api, const rtl::MessagePump& pump, SocketHandle s, const char* data,
             int count);

/// What the bytes read so far tell of the reply's end.
enum class ReplyState {
  Unknown,     // nothing yet: the end is the close, or a pause with nothing waiting
  Incomplete,  // the reply says where it ends, and more must come
  Complete,
};
using ReplyEnd = std::function<ReplyState(std::string_view received)>;

/// Reads within the bounds until the peer closes, the reply is complete by
/// its end, nothing waits after a read and its pause (while the end can't
/// tell), or the application is quitting; processes the window messages once
/// after each read. Each read waits no longer than the time left
/// (SO_RCVTIMEO); a deadline passed raises RaiseDeadline's error, a reply of
/// more than maxBytes "The reply is longer than %u bytes"; records when the
/// first bytes came. Gives every byte received, zero bytes included (empty
/// when none came). Raises
/// rtl::Exception "Error %d while receiving data: %s" when a read or the
/// waiting test fails; nothing read reaches the caller then.
std::string ReceiveAll(SocketApi& api, rtl::MessagePump& pump, SocketHandle s,
                       ExchangeBounds& bounds, const ReplyEnd& end = {});

/// The first address of the host's entry as dotted text, or nothing when the
/// name has no entry or no address, or is longer than 255 characters.
std::optional<std::string> ResolveHost(Resolver& resolver, std::string_view hostName);

/// The official name of the host at a dotted address, or the empty text. A
/// text that is no dotted address is looked up as 255.255.255.255, the value
/// inet_addr gives for it.
std::string ReverseLookup(SocketApi& api, Resolver& resolver, const std::string& address);

/// The system's text for an error number with trailing blanks, control
/// characters and full stops cut off.
std::string TrimmedErrorText(SocketApi& api, int error);

}  // namespace net

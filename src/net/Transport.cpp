#include "net/Transport.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "facts/HostName.h"
#include "rtl/Exception.h"

namespace net {

namespace {

[[noreturn]] void RaiseReceiveError(SocketApi& api) {
  const int error = api.LastError();
  throw rtl::Exception(rtl::Format("Error %d while receiving data: %s", error,
                                   TrimmedErrorText(api, error).c_str()));
}

}  // namespace

std::uint32_t ExchangeBounds::RemainingMs() const {
  if (!clock) return UINT32_MAX;
  const std::int64_t left = deadline - clock();
  if (left <= 0) return 0;
  const std::int64_t ms = (left + 999) / 1000;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

void RaiseDeadline(const ExchangeBounds& bounds) {
  throw rtl::Exception(rtl::Format("No complete reply within %u seconds", bounds.seconds));
}

std::string TrimmedErrorText(SocketApi& api, int error) {
  std::string text = api.ErrorText(error);
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last > 32 && last != '.') break;
    text.pop_back();
  }
  return text;
}

void SendAll(SocketApi& api, const rtl::MessagePump& pump, SocketHandle s, const char* data,
             int count) {
  int sent = 0;
  while (sent < count && !pump.Terminated()) {
    const int result = api.Send(s, data + sent, count - sent, 0);
    if (result < 0) return;  // SOCKET_ERROR
    sent += result;
  }
}

namespace {

// True when unread bytes wait on the socket; raises the receive error when
// the socket can't tell.
bool DataPending(SocketApi& api, SocketHandle s) {
  std::uint32_t waiting = 0;
  if (api.IoctlFionread(s, waiting) == kSocketError) RaiseReceiveError(api);
  return static_cast<std::int32_t>(waiting) > 0;
}

}  // namespace

namespace {

// One read into the block after count bytes, waiting no longer than the
// bounds allow; the bytes it gave, 0 when the peer closed.
int ReadOnce(SocketApi& api, SocketHandle s, ExchangeBounds& bounds, std::string& block,
             int count) {
  if (bounds.clock) {
    // A read may wait only for what is left of the exchange's time.
    const std::uint32_t left = bounds.RemainingMs();
    if (left == 0) RaiseDeadline(bounds);
    api.SetReceiveTimeout(s, left);
  }
  block.resize(static_cast<std::size_t>(count) + kReceiveChunk);
  const int result = api.Recv(s, block.data() + count, kReceiveChunk, 0);
  if (result < 0) {  // the block goes with the stack
    if (bounds.clock && api.LastError() == kTimedOut) RaiseDeadline(bounds);
    RaiseReceiveError(api);
  }
  if (result > 0 && count == 0 && bounds.clock) bounds.firstBytes = bounds.clock();
  return result > kReceiveChunk ? kReceiveChunk : result;
}

}  // namespace

std::string ReceiveAll(SocketApi& api, rtl::MessagePump& pump, SocketHandle s,
                       ExchangeBounds& bounds, const ReplyEnd& end) {
  std::string block;
  int count = 0;
  // The count is a signed 32-bit number; a peer that streams for days must
  // not overflow it.
  while (count <= INT_MAX - kReceiveChunk) {
    const int result = ReadOnce(api, s, bounds, block, count);
    if (result == 0) break;  // the peer closed the connection
    count += result;
    if (static_cast<std::size_t>(count) > bounds.maxBytes) {
      throw rtl::Exception(
          rtl::Format("The reply is longer than %u bytes", static_cast<unsigned>(bounds.maxBytes)));
    }
    const ReplyState state =
        end ? end(std::string_view(block.data(), static_cast<std::size_t>(count)))
            : ReplyState::Unknown;
    // A reply known complete is not waited on: the next request of a kept
    // connection would lose the pause.
    if (state == ReplyState::Complete) {
      pump.ProcessMessages();
      break;
    }
    api.Sleep(kReceivePauseMs);
    pump.ProcessMessages();
    // A reply whose end is known but not reached waits in the next read;
    // one without is over when nothing more waits.
    if (state == ReplyState::Unknown && !DataPending(api, s)) break;
    if (pump.Terminated()) break;
  }
  block.resize(static_cast<std::size_t>(count));
  block.shrink_to_fit();
  return block;
}

std::optional<std::string> ResolveHost(Resolver& resolver, std::string_view hostName) {
  // A longer name would not fit the name buffer; looking up a cut-off name
  // could reach the wrong host.
  if (hostName.size() > facts::kMaxHostName) return std::nullopt;
  char name[facts::kMaxHostName + 1] = {};
  std::memcpy(name, hostName.data(), hostName.size());
  const auto addresses = resolver.HostByName(name);
  if (!addresses || addresses->empty()) return std::nullopt;
  unsigned char bytes[4];
  std::memcpy(bytes, &addresses->front(), sizeof bytes);  // network order: first byte first
  return rtl::Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::string ReverseLookup(SocketApi& api, Resolver& resolver, const std::string& address) {
  return resolver.HostByAddr(api.InetAddr(address.c_str())).value_or(std::string());
}

}  // namespace net

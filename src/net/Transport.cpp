#include "net/Transport.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "rtl/Exception.h"

namespace net {

namespace {

// The largest host name the 256-byte name buffer holds with its zero byte.
constexpr std::size_t kMaxHostName = 255;

[[noreturn]] void RaiseReceiveError(SocketApi& api) {
  const int error = api.LastError();
  throw rtl::Exception(rtl::Format("Error %d while receiving data: %s", error,
                                   TrimmedErrorText(api, error).c_str()));
}

}  // namespace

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

bool DataPending(SocketApi& api, SocketHandle s) {
  std::uint32_t waiting = 0;
  if (api.IoctlFionread(s, waiting) == kSocketError) RaiseReceiveError(api);
  return static_cast<std::int32_t>(waiting) > 0;
}

std::vector<char> ReceiveAll(SocketApi& api, rtl::MessagePump& pump, SocketHandle s) {
  std::vector<char> block;
  int count = 0;
  // The count is a signed 32-bit number; a peer that streams for days must
  // not overflow it.
  while (count <= INT_MAX - kReceiveChunk) {
    block.resize(static_cast<std::size_t>(count) + kReceiveChunk);
    const int result = api.Recv(s, block.data() + count, kReceiveChunk, 0);
    if (result < 0) RaiseReceiveError(api);  // the block goes with the stack
    if (result == 0) break;                  // the peer closed the connection
    count += result > kReceiveChunk ? kReceiveChunk : result;
    api.Sleep(kReceivePauseMs);
    pump.ProcessMessages();
    if (!DataPending(api, s)) break;
    if (pump.Terminated()) break;
  }
  if (count == 0) return {};
  block.resize(static_cast<std::size_t>(count));
  block.shrink_to_fit();
  return block;
}

std::string ReceiveText(SocketApi& api, rtl::MessagePump& pump, SocketHandle s) {
  const std::vector<char> block = ReceiveAll(api, pump, s);
  return std::string(block.begin(), block.end());
}

std::optional<std::string> ResolveHost(Resolver& resolver, std::string_view hostName) {
  // A longer name would not fit the name buffer; looking up a cut-off name
  // could reach the wrong host.
  if (hostName.size() > kMaxHostName) return std::nullopt;
  char name[kMaxHostName + 1] = {};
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

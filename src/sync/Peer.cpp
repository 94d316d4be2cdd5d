#include "sync/Peer.h"

#include <cstdint>

#include "facts/Options.h"
#include "net/Transport.h"
#include "rtl/Exception.h"
#include "rtl/IntRule.h"

namespace timesync {

namespace {

constexpr std::uint16_t kHttpPort = 80;

// 0.0.0.0 stands for "no name known for the proxy"; Linux and Wine would
// connect it to this machine, Windows refuses it. 255.255.255.255 is what
// inet_addr gives for a name that did not resolve. Neither is a peer.
bool IsPeerAddress(std::uint32_t address) {
  return address != net::kInaddrAny && address != net::kInaddrNone;
}

// The port text by the integer rule; a value that is no port fails as a text
// that is no number does.
std::uint16_t PortOf(const std::string& text) {
  const std::int32_t value = rtl::StrToInt(text);
  if (value < 1 || value > 65535) {
    throw rtl::EConvertError(
        rtl::Format("'%s' is not a valid integer value", rtl::QuotedText(text).c_str()));
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Peer ChoosePeer(net::SocketApi& sockets, net::Resolver& resolver, const facts::Options& options,
                const std::string& host) {
  Peer peer;
  peer.address.sin_family = net::kAfInet;
  std::uint32_t address = net::kInaddrNone;
  peer.viaProxy = options.UseProxy();
  if (peer.viaProxy) {
    // The port first: a bad port text ends the command before any lookup.
    peer.address.sin_port = sockets.Htons(PortOf(options.ProxyPort()));
    const std::string text = options.ProxyAddress();
    const std::uint32_t dotted = sockets.InetAddr(text.c_str());
    if (dotted != net::kInaddrNone || text.empty() || text == "255.255.255.255") {
      // A dotted address is used only when a name is known for it.
      const bool named = !net::ReverseLookup(sockets, resolver, text).empty();
      address = sockets.InetAddr(named ? text.c_str() : "0");
    } else {
      // A host name: its first address.
      const auto resolved = net::ResolveHost(resolver, text);
      if (resolved) address = sockets.InetAddr(resolved->c_str());
    }
  } else {
    peer.address.sin_port = sockets.Htons(kHttpPort);
    // An unresolved name leaves the text empty, which is no address.
    const std::string text = net::ResolveHost(resolver, host).value_or(std::string());
    address = sockets.InetAddr(text.c_str());
  }
  peer.address.sin_addr = address;
  peer.valid = IsPeerAddress(address);
  return peer;
}

}  // namespace timesync

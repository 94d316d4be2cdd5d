#pragma once
// The peer an exchange connects to: the web time server on port 80, or the
// proxy of the window's fields.

#include <string>

#include "net/SocketApi.h"

namespace facts {
class Options;
}  // namespace facts

namespace timesync {

struct Peer {
  net::SockAddrIn address;
  bool valid = false;  // an address that may be connected to
  bool viaProxy = false;
};

/// Reads the proxy box and, for a proxy, its port (first: a bad port text
/// raises rtl::EConvertError before any lookup) and address: a dotted
/// address only when a name is known for it (else 0.0.0.0, no peer), a host
/// name by its first address. Without a proxy, the host's first address on
/// port 80; an unresolved name is no peer.
Peer ChoosePeer(net::SocketApi& sockets, net::Resolver& resolver, const facts::Options& options,
                const std::string& host);

}  // namespace timesync

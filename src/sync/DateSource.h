#pragma once
// A web server's Date header as the exchange's time source: the first
// reply's Date, then the search below its second with HEAD requests on the
// exchange's connection (kept where the server keeps it, else a new one to
// the same peer), the window painted while it waits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/HttpConversation.h"
#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/MessagePump.h"
#include "sync/SecondTurn.h"

namespace timesync {

/// The reply as a sample of the server's clock (DateSample of its status,
/// Date and Age), placed by its own request and reply.
DateProbe ProbeOf(const net::HttpReply& reply, int referenceYear);

/// What the search asks of the exchange.
struct DateSourceLink {
  net::SocketApi* sockets = nullptr;
  rtl::MessagePump* pump = nullptr;
  net::ExchangeBounds* bounds = nullptr;
  /// The request for the page, as it was answered: the further ones ask for
  /// the same target, with HEAD.
  net::HttpRequest page;
  int referenceYear = 1970;
  /// When the exchange began, on the bounds' clock (the time in a credential
  /// dialog not counted): the search's 3 s count from it. Nothing: from the
  /// first reply.
  std::optional<std::int64_t> started;
  /// A new connection to the same peer, made ready for the request next (a
  /// proxy's NTLM or Negotiate handshake begun, so that only its last leg,
  /// the request itself, goes at the chosen instant); false when none could
  /// be made.
  std::function<bool(const net::HttpRequest& next)> reconnect;
  /// One request and its reply on the connection.
  std::function<net::HttpReply(const net::HttpRequest&)> converse;
};

/// The server's clock from the first reply on; nothing when the reply is no
/// sample or the search ends with nothing.
std::optional<ServerClock> ClockFromDate(const DateSourceLink& link, const net::HttpReply& first);

}  // namespace timesync

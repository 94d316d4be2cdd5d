#pragma once
// The fetch-and-set command behind "Get && Set": connect (directly or through
// the proxy), hold the HTTP conversation, have the reply's time read, set the
// clock, and report each stage in the window's caption and result line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "net/HttpConversation.h"
#include "net/ProxyAuthenticator.h"
#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/MessagePump.h"
#include "sync/ExchangeOutcome.h"
#include "sync/Peer.h"
#include "sync/SecondTurn.h"
#include "sync/SignedTime.h"
#include "sync/SyncSurface.h"

namespace timesync {

class LocalClock;    // sync/ClockSetter.h
class SignatureApi;  // sync/SignatureApi.h

/// The platform services the command runs on.
struct FetchServices {
  net::SocketApi* sockets = nullptr;
  net::Resolver* resolver = nullptr;
  rtl::MessagePump* pump = nullptr;
  LocalClock* clock = nullptr;
  /// The nonce's random bytes and the signature check, for signed time.
  SignatureApi* signatures = nullptr;
  /// One deadline for connecting, sending and receiving, retry included.
  std::uint32_t timeLimitMs = 30000;
  /// A time page is a few KB; a reply longer than this is no time page.
  std::size_t maxReplyBytes = 1u << 20;
  /// NTLM and Negotiate for a proxy that asks who the user is; null: Basic
  /// only.
  net::SspiApi* sspi = nullptr;
  /// The credentials for the proxy of the fields, given their address and
  /// port texts (the store and, in the window, the prompt); unset: none,
  /// single sign-on only.
  std::function<std::unique_ptr<net::ProxyCredentials>(const std::string& address,
                                                       const std::string& port)>
      proxyCredentials;
};

/// One exchange at a time, with the socket it owns. The surface gives the
/// settings and shows the stages ("Подключено к ..." and the wait text);
/// the outcome says how it ended.
class Exchange {
 public:
  explicit Exchange(FetchServices services) : services_(std::move(services)) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// Connects, converses and sets the clock, and shows the outcome on the
  /// surface (ShowOutcome) before the socket is released. Raises nothing of
  /// its own: its errors come in the outcome. A call made while an exchange
  /// is in progress (from a message processed inside it) gives NotRun at once.
  ExchangeOutcome Run(SyncSurface& surface);
  bool InProgress() const { return inProgress_; }

 private:
  void Work(SyncSurface& surface, ExchangeOutcome& outcome);
  /// A new socket connected to the peer, "Подключено к ..." shown and the
  /// window painted; false (NoConnection) when none could be made.
  bool Connect(SyncSurface& surface, ExchangeOutcome& outcome);
  /// One request and its reply on the connection.
  net::HttpReply Converse(const net::HttpRequest& request);
  /// Answers the proxy's 407s to the request, on the connection while it is
  /// kept and on a new one when not, until a reply that is no 407; false
  /// (the outcome set) when no answer is left or no new connection was made.
  bool Authenticate(SyncSurface& surface, ExchangeOutcome& outcome, net::HttpRequest request,
                    net::HttpReply& reply);
  /// A further request once the proxy took an answer: with Basic's line,
  /// and on a connection not yet authenticated with a new NTLM or
  /// Negotiate handshake for the credential that worked (its last leg
  /// ready from PrepareConnection, or the whole handshake carried by the
  /// request itself); the reply to its last leg.
  net::HttpReply ConverseAuthenticated(net::HttpRequest request);
  /// On a new connection through a proxy that took NTLM or Negotiate: the
  /// handshake's first leg with the request, so that the next request
  /// carries only the last; false when the proxy refused or closed.
  bool PrepareConnection(net::HttpRequest request);
  /// The socket released and a new one connected to the same peer.
  bool Reconnect(SyncSurface& surface, ExchangeOutcome& outcome);
  void ReleaseSocket();
  /// The request for the page; with a key, with a fresh nonce in its query.
  net::HttpRequest PageRequest(const std::string& host, bool absolute);
  /// With a key: the reply's signature for the last nonce, and the bound.
  bool SignedAsRequired(const net::HttpReply& reply, ExchangeOutcome& outcome);
  void ProcessReply(SyncSurface& surface, const net::HttpReply& reply, const net::HttpRequest& page,
                    ExchangeOutcome& outcome);
  /// The server's clock from a reply without the count: its Date and the
  /// search below its second, on this exchange's connection and peer.
  std::optional<ServerClock> ClockOfServer(SyncSurface& surface, const net::HttpReply& reply,
                                           const net::HttpRequest& page);

  FetchServices services_;
  net::SocketHandle socket_ = net::kInvalidSocket;
  bool connected_ = false;
  // The proxy took a handshake on this connection (NTLM and Negotiate
  // authenticate the connection, not the request).
  bool connectionAuthenticated_ = false;
  // The Proxy-Authorization line of the next request on this connection:
  // the handshake's last leg, which PrepareConnection made ready.
  std::optional<std::string> pendingAuthorization_;
  bool inProgress_ = false;
  // The exchange under way: its peer and its deadline.
  Peer peer_;
  net::ExchangeBounds bounds_;
  // Signed time: the key of this exchange (none: unsigned), and the nonce
  // of its last request.
  std::optional<TimeServerKey> key_;
  std::string nonce_;
  // Its answers to a proxy that asks who the user is: one set of tries per
  // click, whichever request form they answer.
  std::unique_ptr<net::ProxyCredentials> credentials_;
  std::unique_ptr<net::ProxyAuthenticator> authenticator_;
};

/// Button2Click: runs the exchange and lets its error out for the error
/// display.
void FetchAndSet(SyncSurface& surface, Exchange& exchange);

#ifdef _WIN32
/// WinSock, the resolver and the real clock, with the given pump.
FetchServices PlatformFetchServices(rtl::MessagePump& pump);
#endif

}  // namespace timesync

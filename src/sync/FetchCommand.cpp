#include "sync/FetchCommand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "facts/SignedTime.h"
#include "facts/TimePagePath.h"
#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "sync/ClockSetter.h"
#include "sync/DateSource.h"
#include "sync/ReplyParser.h"
#include "sync/TimeServer.h"

namespace timesync {

namespace {

// An HTTP error (4xx or 5xx) in the reply's status line.
bool IsHttpError(const net::HttpReply& reply) {
  return reply.Status() >= 400 && reply.Status() <= 599;
}

constexpr int kProxyAuthenticationRequired = 407;

// No credentials to give: single sign-on is all a proxy that asks gets.
class NoCredentials final : public net::ProxyCredentials {
 public:
  std::optional<net::ProxyLogin> Stored() override { return std::nullopt; }
  std::optional<net::ProxyLogin> Ask() override { return std::nullopt; }
  void Confirm(bool) override {}
};

// Turns the error a command step raises into the outcome.
void Record(ExchangeOutcome& outcome, ExchangeOutcome::Result result) {
  outcome.result = result;
  try {
    throw;
  } catch (const rtl::Exception& e) {
    outcome.error = e.Message();
  }
  outcome.exception = std::current_exception();
}

// The time of the reply at the monotonic instant now: from the count, which
// the server wrote about half the round trip before its first byte came (the
// time since then is added too, pauses of the reading and all); without a
// count, from the server's clock that its Date showed, when there is one.
std::optional<ReplyTime> TimeOfReplyAt(const net::HttpReply& reply, int zoneIndex, bool summerTime,
                                       const std::optional<ServerClock>& server, std::int64_t now) {
  const std::int64_t firstBytes = reply.firstBytes >= 0 ? reply.firstBytes : now;
  const double advanceMs = static_cast<double>(now - firstBytes) / 1000.0 +
                           static_cast<double>(firstBytes - reply.sentAt) / 2000.0;
  if (std::optional<ReplyTime> time = ParseReplyTime(reply.text, zoneIndex, summerTime, advanceMs))
    return time;
  if (!server) return std::nullopt;
  return LocalTimeOfInstant(static_cast<long double>(now + server->offsetUs) / 1000.0L, zoneIndex,
                            summerTime);
}

// Sets the clock to the reply's time, asked for again at the set itself
// (after the calls that prepare it), and notes in the outcome what was set.
void SetClockTo(LocalClock& clock, ReplyTime time,
                const std::function<std::optional<ReplyTime>()>& timeNow,
                ExchangeOutcome& outcome) {
  outcome.oldLocalTime = clock.LocalTime();
  const TimeToSet timeToSet = [&]() -> std::optional<rtl::SystemTime> {
    if (std::optional<ReplyTime> late = timeNow()) time = std::move(*late);
    return time.calendar;
  };
  const bool set = clock.SetLocalTime(timeToSet, outcome.refusal);
  outcome.newLocalTime = time.calendar;
  outcome.resultText = time.resultText;
  outcome.result = set ? ExchangeOutcome::Result::ClockSet : ExchangeOutcome::Result::ClockRefused;
  if (set) outcome.refusal = 0;
}

}  // namespace

// Shut down in both directions once connected, closed in any case.
void Exchange::ReleaseSocket() {
  if (socket_ == net::kInvalidSocket) return;
  net::SocketApi& api = *services_.sockets;
  if (connected_) api.Shutdown(socket_, net::kShutdownBoth);
  api.CloseSocket(socket_);
  socket_ = net::kInvalidSocket;
  connected_ = false;
  connectionAuthenticated_ = false;
  pendingAuthorization_.reset();
}

ExchangeOutcome Exchange::Run(SyncSurface& surface) {
  ExchangeOutcome outcome;
  // A click processed inside an exchange would replace the socket under it.
  if (inProgress_) return outcome;
  inProgress_ = true;
  // The socket goes on every way out, errors included, and last: after the
  // outcome is shown.
  struct Done {
    Exchange& exchange;
    ~Done() {
      exchange.ReleaseSocket();
      exchange.inProgress_ = false;
    }
  } done{*this};
  try {
    Work(surface, outcome);
  } catch (const EBadTimeServerKey&) {
    Record(outcome, ExchangeOutcome::Result::BadKey);
  } catch (const rtl::EConvertError&) {
    // Only the port text fails so before the peer is connected.
    Record(outcome, outcome.peer.empty() ? ExchangeOutcome::Result::BadSettings
                                         : ExchangeOutcome::Result::Failed);
  } catch (const rtl::Exception&) {
    Record(outcome, ExchangeOutcome::Result::Failed);
  }
  ShowOutcome(surface, outcome);
  return outcome;
}

void Exchange::Work(SyncSurface& surface, ExchangeOutcome& outcome) {
  net::SocketApi& sockets = *services_.sockets;
  LocalClock& clock = *services_.clock;
  bounds_ = {};
  bounds_.clock = [&clock] { return clock.MonotonicMicroseconds(); };
  bounds_.deadline = clock.MonotonicMicroseconds() + std::int64_t{services_.timeLimitMs} * 1000;
  bounds_.seconds = services_.timeLimitMs / 1000;
  bounds_.maxBytes = services_.maxReplyBytes;

  credentials_.reset();
  authenticator_.reset();

  const std::string host = TimeServerName(surface.TimeServerHost());
  // The key first: a text that is no key ends the exchange before any traffic.
  key_ = TimeServerKeyOf(surface.TimeServerKey());
  socket_ = sockets.Socket(net::kAfInet, net::kSockStream, 0);
  if (socket_ == net::kInvalidSocket) return;
  peer_ = ChoosePeer(sockets, *services_.resolver, surface, host);
  if (!Connect(surface, outcome)) return;
  net::HttpRequest page = PageRequest(host, false);
  net::HttpReply reply = Converse(page);
  if (!Authenticate(surface, outcome, page, reply)) return;
  // A forward proxy wants the absolute URI and answers the origin form with
  // an error page; ask it once more, on a new connection, the way it wants.
  if (peer_.viaProxy && IsHttpError(reply) && !services_.pump->Terminated()) {
    if (!Reconnect(surface, outcome)) return;
    page = PageRequest(host, true);
    reply = ConverseAuthenticated(page);
    if (!Authenticate(surface, outcome, page, reply)) return;
  }
  if (!SignedAsRequired(reply, outcome)) return;
  ProcessReply(surface, reply, page, outcome);
}

// The request for the time page, to the time server and to a proxy, in
// origin form; in absolute form for the second try through a proxy that
// refused the first.
net::HttpRequest Exchange::PageRequest(const std::string& host, bool absolute) {
  net::HttpRequest request;
  request.target = (absolute ? "http://" + host : std::string()) +
                   std::string(facts::kTimePagePath) + std::string(facts::kTimePageQuery);
  if (key_) {
    nonce_ = NewNonceOrRaise(*services_.signatures);
    request.target.append("&").append(facts::kNonceParameter).append("=").append(nonce_);
  }
  request.host = host;
  return request;
}

bool Exchange::SignedAsRequired(const net::HttpReply& reply, ExchangeOutcome& outcome) {
  // An empty reply shows as one, signed or not.
  if (!key_ || reply.text.empty()) return true;
  const SignedReply checked = CheckSignedReply(reply.text, nonce_, *key_, *services_.signatures);
  if (!checked.good) {
    outcome.result = ExchangeOutcome::Result::NotSigned;
    return false;
  }
  // The count was written at some moment between the request and now: the
  // time set can be off by that much, whatever the first bytes' time says.
  const std::int64_t roundTripMs = (bounds_.clock() - reply.sentAt) / 1000;
  if (roundTripMs > kMaxSignedRoundTripMs || checked.uncertaintyMs > kMaxSignedRoundTripMs) {
    outcome.result = ExchangeOutcome::Result::TooSlow;
    return false;
  }
  return true;
}

bool Exchange::Connect(SyncSurface& surface, ExchangeOutcome& outcome) {
  net::SocketApi& sockets = *services_.sockets;
  // A connection not made within the exchange's time counts as none.
  if (!peer_.valid || sockets.ConnectWithin(socket_, peer_.address, sizeof peer_.address,
                                            bounds_.RemainingMs()) != 0) {
    outcome.result = ExchangeOutcome::Result::NoConnection;
    return false;
  }
  connected_ = true;
  outcome.peer = sockets.InetNtoa(peer_.address.sin_addr);
  ShowConnected(surface, outcome.peer);
  // Paint the new texts before the traffic blocks the window.
  services_.pump->ProcessMessages();
  return true;
}

net::HttpReply Exchange::Converse(const net::HttpRequest& request) {
  return net::Converse(*services_.sockets, *services_.pump, socket_, bounds_, request);
}

std::optional<ServerClock> Exchange::ClockOfServer(SyncSurface& surface,
                                                   const net::HttpReply& reply,
                                                   const net::HttpRequest& page) {
  DateSourceLink link;
  link.sockets = services_.sockets;
  link.pump = services_.pump;
  link.bounds = &bounds_;
  link.page = page;
  link.referenceYear = services_.clock->LocalTime().wYear;
  link.started = bounds_.deadline - std::int64_t{services_.timeLimitMs} * 1000;
  link.reconnect = [this, &surface](const net::HttpRequest& next) {
    ReleaseSocket();
    socket_ = services_.sockets->Socket(net::kAfInet, net::kSockStream, 0);
    ExchangeOutcome ignored;
    return socket_ != net::kInvalidSocket && Connect(surface, ignored) && PrepareConnection(next);
  };
  link.converse = [this](const net::HttpRequest& request) {
    return ConverseAuthenticated(request);
  };
  return ClockFromDate(link, reply);
}

bool Exchange::Reconnect(SyncSurface& surface, ExchangeOutcome& outcome) {
  ReleaseSocket();
  socket_ = services_.sockets->Socket(net::kAfInet, net::kSockStream, 0);
  if (socket_ == net::kInvalidSocket || !Connect(surface, outcome)) {
    outcome.result = ExchangeOutcome::Result::NoConnection;
    return false;
  }
  return true;
}

bool Exchange::Authenticate(SyncSurface& surface, ExchangeOutcome& outcome,
                            net::HttpRequest request, net::HttpReply& reply) {
  if (!peer_.viaProxy || reply.Status() != kProxyAuthenticationRequired) return true;
  if (!authenticator_) {
    if (services_.proxyCredentials)
      credentials_ = services_.proxyCredentials(surface.ProxyAddress(), surface.ProxyPort());
    if (!credentials_) credentials_ = std::make_unique<NoCredentials>();
    // Kerberos knows the proxy by this name.
    authenticator_ = std::make_unique<net::ProxyAuthenticator>(
        services_.sspi, *credentials_, u"HTTP/" + rtl::Utf8ToUtf16(surface.ProxyAddress()));
  }
  // A request that said "close" leaves no connection for the next one.
  bool kept = request.keepAlive && reply.keepsConnection;
  while (reply.Status() == kProxyAuthenticationRequired && !services_.pump->Terminated()) {
    // The user's time in the credential dialog is not the exchange's.
    const std::int64_t asked = bounds_.clock();
    const std::optional<std::string> line =
        authenticator_->Answer(reply.head->Fields("Proxy-Authenticate"), kept);
    bounds_.deadline += bounds_.clock() - asked;
    if (!line) {
      outcome.result = ExchangeOutcome::Result::ProxyRefused;
      outcome.proxyEnding = authenticator_->Ending();
      return false;
    }
    if (!kept && !Reconnect(surface, outcome)) return false;
    request.fields = {*line};
    request.keepAlive = true;
    reply = Converse(request);
    kept = reply.keepsConnection;
  }
  // Only a reply the proxy wrote says that it took the answer.
  if (reply.head && reply.Status() != kProxyAuthenticationRequired) {
    authenticator_->Accepted();
    connectionAuthenticated_ = true;
  }
  return true;
}

bool Exchange::PrepareConnection(net::HttpRequest request) {
  if (!authenticator_ || authenticator_->EveryRequest() || connectionAuthenticated_) return true;
  const std::optional<std::string> first = authenticator_->Restart();
  if (!first) return true;
  request.fields.push_back(*first);
  request.keepAlive = true;
  const net::HttpReply reply = Converse(request);
  if (!reply.head) return false;
  if (reply.Status() != kProxyAuthenticationRequired) {
    // Taken at once: nothing more to send on this connection.
    authenticator_->Accepted();
    connectionAuthenticated_ = true;
    return reply.keepsConnection;
  }
  pendingAuthorization_ = authenticator_->ContinueRestart(reply.head->Fields("Proxy-Authenticate"),
                                                          reply.keepsConnection);
  return pendingAuthorization_.has_value();
}

net::HttpReply Exchange::ConverseAuthenticated(net::HttpRequest request) {
  if (!authenticator_) return Converse(request);
  if (const std::optional<std::string> basic = authenticator_->EveryRequest()) {
    request.fields.push_back(*basic);
    return Converse(request);
  }
  if (connectionAuthenticated_) return Converse(request);
  std::optional<std::string> line = pendingAuthorization_;
  pendingAuthorization_.reset();
  if (!line) line = authenticator_->Restart();
  if (!line) return Converse(request);
  const std::vector<std::string> fields = request.fields;
  request.keepAlive = true;
  net::HttpReply reply;
  for (;;) {
    request.fields = fields;
    request.fields.push_back(*line);
    reply = Converse(request);
    if (reply.Status() != kProxyAuthenticationRequired || services_.pump->Terminated()) break;
    line = authenticator_->ContinueRestart(reply.head->Fields("Proxy-Authenticate"),
                                           reply.keepsConnection);
    if (!line) return reply;
  }
  if (reply.head && reply.Status() != kProxyAuthenticationRequired) {
    authenticator_->Accepted();
    connectionAuthenticated_ = true;
  }
  return reply;
}

void Exchange::ProcessReply(SyncSurface& surface, const net::HttpReply& reply,
                            const net::HttpRequest& page, ExchangeOutcome& outcome) {
  using Result = ExchangeOutcome::Result;
  if (reply.text.empty()) {
    outcome.result = Result::EmptyReply;
    return;
  }
  const bool summerTime = surface.SummerTime();
  const int zoneIndex = surface.ZoneIndex();
  std::optional<ServerClock> server;
  const auto timeAt = [&](std::int64_t now) {
    return TimeOfReplyAt(reply, zoneIndex, summerTime, server, now);
  };
  std::optional<ReplyTime> time = timeAt(bounds_.clock());
  if (!time) {
    server = ClockOfServer(surface, reply, page);
    if (server) {
      time = timeAt(bounds_.clock());
      outcome.date = DateSourceReached{page.host, server->halfWidthUs, server->requests};
    }
  }
  if (!time) {
    outcome.result = Result::NoTime;
    return;
  }
  SetClockTo(
      *services_.clock, *time, [&] { return timeAt(bounds_.clock()); }, outcome);
}

void FetchAndSet(SyncSurface& surface, Exchange& exchange) {
  const ExchangeOutcome outcome = exchange.Run(surface);
  if (outcome.exception) std::rethrow_exception(outcome.exception);
}

}  // namespace timesync

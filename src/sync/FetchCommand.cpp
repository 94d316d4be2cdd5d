#include "sync/FetchCommand.h"

#include <cstdint>
#include <string>

#include "facts/HostName.h"
#include "facts/TimePagePath.h"
#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "rtl/IntRule.h"
#include "rtl/Unicode.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"
#include "sync/ReplyParser.h"

#ifndef ZELVANE_TIME_SERVER_HOST
#error "ZELVANE_TIME_SERVER_HOST must name the web time server (CMake cache: TIME_SERVER_HOST)"
#endif

namespace timesync {

namespace {

constexpr char kBuiltInTimeServerHost[] = ZELVANE_TIME_SERVER_HOST;
static_assert(sizeof kBuiltInTimeServerHost - 1 <= facts::kMaxHostName);
constexpr std::uint16_t kHttpPort = 80;

constexpr auto kNoConnection = rtl::Utf8(u8"Нет связи с сетью!");
constexpr auto kConnectedTo = rtl::Utf8(u8"Подключено к ");
constexpr auto kPleaseWait = rtl::Utf8(u8"Ждите, идёт обмен данными...");
constexpr auto kFailed = rtl::Utf8(u8"Ошибка, ничего не получилось...");
constexpr auto kDone = rtl::Utf8(u8"Готово!");
constexpr auto kNoRight =
    rtl::Utf8(u8"Нет прав на установку времени: запустите от имени администратора");

// The request to the time server and to a proxy, in origin form; in absolute
// form for the second try through a proxy that refused the first.
std::string Request(const std::string& host, bool absolute) {
  return std::string("GET ") + (absolute ? "http://" + host : std::string()) +
         std::string(facts::kTimePagePath) + std::string(facts::kTimePageQuery) + " HTTP/1.1\r\n" +
         "Host: " + host + "\r\n" + "Connection: close\r\n" + "\r\n";
}

// Whether the reply's status line carries an HTTP error (4xx or 5xx).
bool IsHttpError(const std::string& reply) {
  if (reply.compare(0, 5, "HTTP/") != 0) return false;
  const std::size_t blank = reply.find(' ');
  if (blank == std::string::npos || blank > 12 || reply.size() < blank + 4) return false;
  const char* code = reply.data() + blank + 1;
  for (int i = 0; i < 3; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  return code[0] == '4' || code[0] == '5';
}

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

}  // namespace

// Shut down in both directions once connected, closed in any case.
void Exchange::ReleaseSocket() {
  if (socket_ == net::kInvalidSocket) return;
  net::SocketApi& api = *services_.sockets;
  if (connected_) api.Shutdown(socket_, net::kShutdownBoth);
  api.CloseSocket(socket_);
  socket_ = net::kInvalidSocket;
  connected_ = false;
}

namespace {

// Puts an outcome on the caption and the result line: the one place that
// maps each result to its texts.
void ShowOutcome(SyncSurface& surface, const ExchangeOutcome& outcome) {
  using Result = ExchangeOutcome::Result;
  switch (outcome.result) {
    case Result::NotRun:
    case Result::BadSettings:  // caption and result line as they were; the error shows
    case Result::Failed:       // the caption keeps the peer, the result line the wait text
      return;
    case Result::NoConnection:
      surface.SetStatus(kNoConnection);
      return;
    case Result::EmptyReply:
      surface.SetStatus(kFailed);
      surface.SetResult(std::string());
      return;
    case Result::NoTime:
      surface.SetStatus(kFailed);
      return;
    case Result::ClockRefused:
      // Every standard user meets this one; say what helps.
      if (outcome.refusal == kErrorPrivilegeNotHeld) surface.SetResult(kNoRight);
      surface.SetStatus(kFailed);
      return;
    case Result::ClockSet:
      surface.SetResult(outcome.resultText);
      surface.SetStatus(kDone);
      return;
  }
}

}  // namespace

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

  std::string host = surface.TimeServerHost();
  if (host.empty() || host.size() > facts::kMaxHostName) host = kBuiltInTimeServerHost;

  socket_ = sockets.Socket(net::kAfInet, net::kSockStream, 0);
  if (socket_ == net::kInvalidSocket) return;
  const Peer peer = ChoosePeer(surface, host);
  std::optional<std::string> reply = Converse(surface, peer, Request(host, false), outcome);
  if (!reply) return;
  // A forward proxy wants the absolute URI and answers the origin form with
  // an error page; ask it once more, on a new connection, the way it wants.
  if (peer.viaProxy && IsHttpError(*reply) && !services_.pump->Terminated()) {
    ReleaseSocket();
    socket_ = sockets.Socket(net::kAfInet, net::kSockStream, 0);
    if (socket_ == net::kInvalidSocket) {
      outcome.result = ExchangeOutcome::Result::NoConnection;
      return;
    }
    reply = Converse(surface, peer, Request(host, true), outcome);
    if (!reply) return;
  }
  ProcessReply(surface, *reply, outcome);
}

Exchange::Peer Exchange::ChoosePeer(SyncSurface& surface, const std::string& host) {
  net::SocketApi& sockets = *services_.sockets;
  Peer peer;
  peer.address.sin_family = net::kAfInet;
  std::uint32_t address = net::kInaddrNone;
  peer.viaProxy = surface.UseProxy();
  if (peer.viaProxy) {
    // The port first: a bad port text ends the command before any lookup.
    peer.address.sin_port = sockets.Htons(PortOf(surface.ProxyPort()));
    const std::string text = surface.ProxyAddress();
    const std::uint32_t dotted = sockets.InetAddr(text.c_str());
    if (dotted != net::kInaddrNone || text.empty() || text == "255.255.255.255") {
      // A dotted address is used only when a name is known for it.
      const bool named = !net::ReverseLookup(sockets, *services_.resolver, text).empty();
      address = sockets.InetAddr(named ? text.c_str() : "0");
    } else {
      // A host name: its first address.
      const auto resolved = net::ResolveHost(*services_.resolver, text);
      if (resolved) address = sockets.InetAddr(resolved->c_str());
    }
  } else {
    peer.address.sin_port = sockets.Htons(kHttpPort);
    // An unresolved name leaves the text empty, which is no address.
    const std::string text = net::ResolveHost(*services_.resolver, host).value_or(std::string());
    address = sockets.InetAddr(text.c_str());
  }
  peer.address.sin_addr = address;
  peer.valid = IsPeerAddress(address);
  return peer;
}

std::optional<std::string> Exchange::Converse(SyncSurface& surface, const Peer& peer,
                                              const std::string& request,
                                              ExchangeOutcome& outcome) {
  net::SocketApi& sockets = *services_.sockets;
  rtl::MessagePump& pump = *services_.pump;
  // A connection not made within the exchange's time counts as none.
  if (!peer.valid || sockets.ConnectWithin(socket_, peer.address, sizeof peer.address,
                                           bounds_.RemainingMs()) != 0) {
    outcome.result = ExchangeOutcome::Result::NoConnection;
    return std::nullopt;
  }
  connected_ = true;
  outcome.peer = sockets.InetNtoa(peer.address.sin_addr);
  surface.SetStatus(kConnectedTo.str() + outcome.peer);
  surface.SetResult(kPleaseWait);
  // Paint the new texts before the traffic blocks the window.
  pump.ProcessMessages();

  // A close during that pass leaves the request unsent, and a request never
  // sent gets no reply: don't wait for one.
  if (pump.Terminated()) return std::string();
  sentAt_ = bounds_.clock();
  bounds_.firstBytes = -1;
  net::SendAll(sockets, pump, socket_, request.data(), static_cast<int>(request.size()));
  return net::ReceiveText(sockets, pump, socket_, bounds_);
}

void Exchange::ProcessReply(SyncSurface& surface, const std::string& reply,
                            ExchangeOutcome& outcome) {
  using Result = ExchangeOutcome::Result;
  if (reply.empty()) {
    outcome.result = Result::EmptyReply;
    return;
  }
  const bool summerTime = surface.SummerTime();
  const int zoneIndex = surface.ZoneIndex();
  // The server wrote the count about half the round trip before its first
  // byte came; the time since then is added too, pauses of the reading and all.
  const std::int64_t now = bounds_.clock();
  const std::int64_t firstBytes = bounds_.firstBytes >= 0 ? bounds_.firstBytes : now;
  const double advanceMs = static_cast<double>(now - firstBytes) / 1000.0 +
                           static_cast<double>(firstBytes - sentAt_) / 2000.0;
  const std::optional<ReplyTime> time = ParseReplyTime(reply, zoneIndex, summerTime, advanceMs);
  if (!time) {
    outcome.result = Result::NoTime;
    return;
  }
  LocalClock& clock = *services_.clock;
  outcome.oldLocalTime = clock.LocalTime();
  outcome.newLocalTime = time->calendar;
  outcome.resultText = time->resultText;
  if (clock.SetLocalTime(time->calendar, outcome.refusal)) {
    outcome.result = Result::ClockSet;
    outcome.refusal = 0;
    outcome.changeMs = rtl::SystemTimeToMilliseconds(time->calendar) -
                       rtl::SystemTimeToMilliseconds(*outcome.oldLocalTime);
  } else {
    outcome.result = Result::ClockRefused;
  }
}

void FetchAndSet(SyncSurface& surface, Exchange& exchange) {
  const ExchangeOutcome outcome = exchange.Run(surface);
  if (outcome.exception) std::rethrow_exception(outcome.exception);
}

}  // namespace timesync

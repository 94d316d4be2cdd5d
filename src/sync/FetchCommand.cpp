#include "sync/FetchCommand.h"

#include <cstdint>
#include <string>

#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/Unicode.h"
#include "rtl/IntRule.h"
#include "sync/ReplyParser.h"

#ifndef ZELVANE_TIME_SERVER_HOST
#error "ZELVANE_TIME_SERVER_HOST must name the web time server (CMake cache: TIME_SERVER_HOST)"
#endif

namespace timesync {

namespace {

constexpr char kTimeServerHost[] = ZELVANE_TIME_SERVER_HOST;
static_assert(sizeof kTimeServerHost - 1 <= 255, "the resolver's name buffer holds 255");
constexpr std::uint16_t kHttpPort = 80;

constexpr auto kNoConnection = rtl::Utf8(u8"Нет связи с сетью!");
constexpr auto kConnectedTo = rtl::Utf8(u8"Подключено к ");
constexpr auto kPleaseWait = rtl::Utf8(u8"Ждите, идёт обмен данными...");
constexpr auto kFailed = rtl::Utf8(u8"Ошибка, ничего не получилось...");
constexpr auto kDone = rtl::Utf8(u8"Готово!");

// The same origin-form request to the time server and to a proxy.
const std::string& Request() {
  static const std::string request =
      std::string("GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n") +
      "Host: " + kTimeServerHost + "\r\n" + "Connection: close\r\n" + "\r\n";
  return request;
}

// The one socket of the exchange in progress.
net::SocketHandle ClientSocket = net::kInvalidSocket;
bool exchangeInProgress = false;

// Marks the exchange for its whole life, however it ends.
class ExchangeScope {
 public:
  ExchangeScope() { exchangeInProgress = true; }
  ~ExchangeScope() { exchangeInProgress = false; }
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;
};

// Releases ClientSocket on every way out, errors included: shut down in both
// directions once connected, closed in any case.
class SocketRelease {
 public:
  explicit SocketRelease(net::SocketApi& api) : api_(api) {}
  ~SocketRelease() {
    if (connected) api_.Shutdown(ClientSocket, net::kShutdownBoth);
    api_.CloseSocket(ClientSocket);
    ClientSocket = net::kInvalidSocket;
  }
  SocketRelease(const SocketRelease&) = delete;
  SocketRelease& operator=(const SocketRelease&) = delete;
  bool connected = false;

 private:
  net::SocketApi& api_;
};

// 0.0.0.0 stands for "no name known for the proxy"; Linux and Wine would
// connect it to this machine, Windows refuses it. 255.255.255.255 is what
// inet_addr gives for a server name that did not resolve. Neither is a peer.
bool IsPeerAddress(std::uint32_t address) {
  return address != net::kInaddrAny && address != net::kInaddrNone;
}

// Reads the reply, has it parsed, sets the clock and shows the outcome.
void ProcessReply(SyncSurface& form, const FetchServices& services, bool requestSent) {
  // A request never sent gets no reply: don't wait for one.
  const std::string reply = requestSent
                                ? net::ReceiveText(*services.sockets, *services.pump, ClientSocket)
                                : std::string();
  if (reply.empty()) {
    form.SetStatus(kFailed);
    form.SetResult(std::string());
    return;
  }
  const bool summerTime = form.SummerTime();
  const int zoneIndex = form.ZoneIndex();
  const std::optional<ReplyTime> time = ParseReplyTime(reply, zoneIndex, summerTime);
  if (!time) {
    form.SetStatus(kFailed);
    return;
  }
  if (services.applyLocalTime(time->calendar)) {
    form.SetResult(time->resultText);
    form.SetStatus(kDone);
  } else {
    form.SetStatus(kFailed);
  }
}

}  // namespace

bool ExchangeInProgress() {
  return exchangeInProgress;
}

void FetchAndSet(SyncSurface& form, const FetchServices& services) {
  // A click processed inside an exchange would replace ClientSocket under it.
  if (exchangeInProgress) return;
  const ExchangeScope exchange;
  net::SocketApi& sockets = *services.sockets;

  ClientSocket = sockets.Socket(net::kAfInet, net::kSockStream, 0);
  if (ClientSocket == net::kInvalidSocket) return;
  SocketRelease release(sockets);
  // Without a time-out a peer that accepts and never answers would hold the
  // window in its first read for ever.
  sockets.SetReceiveTimeout(ClientSocket, services.receiveTimeoutMs);

  net::SockAddrIn peer;
  peer.sin_family = net::kAfInet;
  if (form.UseProxy()) {
    // The port first: a bad port text ends the command before any lookup.
    const auto port = static_cast<std::uint16_t>(rtl::StrToInt(form.ProxyPort()));
    peer.sin_port = sockets.Htons(port);
    const std::string address = form.ProxyAddress();
    const bool named = !net::ReverseLookup(sockets, *services.resolver, address).empty();
    peer.sin_addr = sockets.InetAddr(named ? address.c_str() : "0");
  } else {
    peer.sin_port = sockets.Htons(kHttpPort);
    // An unresolved name leaves the text empty, which is no address.
    const std::string address =
        net::ResolveHost(*services.resolver, kTimeServerHost).value_or(std::string());
    peer.sin_addr = sockets.InetAddr(address.c_str());
  }

  if (!IsPeerAddress(peer.sin_addr) || sockets.Connect(ClientSocket, peer, sizeof peer) != 0) {
    form.SetStatus(kNoConnection);
    return;
  }
  release.connected = true;
  form.SetStatus(kConnectedTo.str() + sockets.InetNtoa(peer.sin_addr));
  form.SetResult(kPleaseWait);
  // Paint the new texts before the traffic blocks the window.
  services.pump->ProcessMessages();

  // A close during that pass leaves the request unsent.
  const bool requestSent = !services.pump->Terminated();
  if (requestSent) {
    const std::string& request = Request();
    net::SendAll(sockets, *services.pump, ClientSocket, request.data(),
                 static_cast<int>(request.size()));
  }
  ProcessReply(form, services, requestSent);
}

}  // namespace timesync

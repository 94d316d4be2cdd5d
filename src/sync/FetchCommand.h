#pragma once
// The fetch-and-set command behind "Get && Set": connect (directly or through
// the proxy), send the request, read the reply, set the clock, and report each
// stage in the window's caption and result line.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/MessagePump.h"
#include "rtl/SystemTime.h"

namespace net {
class Resolver;  // net/SocketApi.h
}  // namespace net

namespace timesync {

class LocalClock;  // sync/ClockSetter.h

/// What the command reads from and writes to the main window. Texts are
/// UTF-8.
class SyncSurface {
 public:
  virtual ~SyncSurface() = default;
  virtual bool UseProxy() const = 0;                    // CheckBox1 ticked
  virtual std::string ProxyPort() const = 0;            // Edit3 text
  virtual std::string ProxyAddress() const = 0;         // Edit2 text
  virtual bool SummerTime() const = 0;                  // CheckBox2 ticked
  virtual int ZoneIndex() const = 0;                    // ComboBox1 item index, -1 for none
  virtual void SetStatus(const std::string& text) = 0;  // the window caption
  virtual void SetResult(const std::string& text) = 0;  // Edit1 text
  /// The web time server's name chosen by policy or by the user, read at the
  /// click; empty for the program's own.
  virtual std::string TimeServerHost() const { return {}; }
};

/// The platform services the command runs on.
struct FetchServices {
  net::SocketApi* sockets = nullptr;
  net::Resolver* resolver = nullptr;
  rtl::MessagePump* pump = nullptr;
  LocalClock* clock = nullptr;
  /// One deadline for connecting, sending and receiving, retry included.
  std::uint32_t timeLimitMs = 30000;
  /// A time page is a few KB; a reply longer than this is no time page.
  std::size_t maxReplyBytes = 1u << 20;
};

/// How one exchange ended: everything the window shows of it, and what a
/// caller without a window reports.
struct ExchangeOutcome {
  enum class Result {
    NotRun,        // one was in progress already, or no socket: nothing is shown
    BadSettings,   // the proxy port text is no port (error)
    NoConnection,  // no address for the peer, or the connection failed or timed out
    Failed,        // broke off with an error: receive error, time, size, count no number
    EmptyReply,    // the peer sent nothing
    NoTime,        // the reply holds no time
    ClockRefused,  // the clock setter refused the time
    ClockSet,
  };
  Result result = Result::NotRun;
  std::string peer;              // the dotted address connected to, empty when none
  std::string error;             // BadSettings, Failed: the error's message
  std::exception_ptr exception;  // ... and the error itself, for the error display
  std::string resultText;        // ClockSet, ClockRefused: the time as the result line shows it
  std::optional<rtl::SystemTime> oldLocalTime;  // the local time just before the set
  std::optional<rtl::SystemTime> newLocalTime;  // the SYSTEMTIME handed to the clock setter
  std::int64_t changeMs = 0;                    // ClockSet: new minus old local time
  std::uint32_t refusal = 0;                    // ClockRefused: SetLocalTime's error, 0 unknown
};

/// One exchange at a time, with the socket it owns. The surface gives the
/// settings and shows the stages ("Подключено к ..." and the wait text);
/// the outcome says how it ended.
class Exchange {
 public:
  explicit Exchange(FetchServices services) : services_(services) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// Connects, sends, reads and sets the clock, and shows the outcome on the
  /// surface (its one mapping of results to texts) before the socket is released. Raises nothing of
  /// its own: its errors come in the outcome. A call made while an exchange
  /// is in progress (from a message processed inside it) gives NotRun at once.
  ExchangeOutcome Run(SyncSurface& surface);
  bool InProgress() const { return inProgress_; }

 private:
  struct Peer {
    net::SockAddrIn address;
    bool valid = false;
    bool viaProxy = false;
  };
  void Work(SyncSurface& surface, ExchangeOutcome& outcome);
  Peer ChoosePeer(SyncSurface& surface, const std::string& host);
  /// Connects, sends the request and reads the reply; nothing when no
  /// connection was made.
  std::optional<std::string> Converse(SyncSurface& surface, const Peer& peer,
                                      const std::string& request, ExchangeOutcome& outcome);
  void ReleaseSocket();
  void ProcessReply(SyncSurface& surface, const std::string& reply, ExchangeOutcome& outcome);

  FetchServices services_;
  net::SocketHandle socket_ = net::kInvalidSocket;
  bool connected_ = false;
  bool inProgress_ = false;
  // The exchange under way: its deadline, when its request went out and
  // when the reply's first bytes came (monotonic clock).
  net::ExchangeBounds bounds_;
  std::int64_t sentAt_ = 0;
};

/// Button2Click: runs the exchange and lets its error out for the error
/// display.
void FetchAndSet(SyncSurface& surface, Exchange& exchange);

#ifdef _WIN32
/// WinSock, the resolver and the real clock, with the given pump.
FetchServices PlatformFetchServices(rtl::MessagePump& pump);
#endif

}  // namespace timesync

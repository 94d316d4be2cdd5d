#pragma once
// The fetch-and-set command behind "Get && Set": connect (directly or through
// the proxy), send the request, read the reply, set the clock, and report each
// stage in the window's caption and result line.

#include <cstdint>
#include <functional>
#include <string>

#include "rtl/MessagePump.h"
#include "rtl/SystemTime.h"

namespace net {
class SocketApi;  // net/SocketApi.h
class Resolver;   // net/SocketApi.h
}  // namespace net

namespace timesync {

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
};

/// The platform services the command runs on.
struct FetchServices {
  net::SocketApi* sockets = nullptr;
  net::Resolver* resolver = nullptr;
  rtl::MessagePump* pump = nullptr;
  std::function<bool(rtl::SystemTime)> applyLocalTime;  // ApplyLocalTime over the real calls
  /// A peer that accepts and never answers ends in the receive error after this.
  std::uint32_t receiveTimeoutMs = 30000;
};

/// Runs one exchange (Button2Click and then ProcessReply). A call made while
/// an exchange is in progress (from a message processed inside it) is ignored.
/// Lets rtl::Exception errors out after releasing the socket.
void FetchAndSet(SyncSurface& form, const FetchServices& services);

/// True while an exchange is in progress.
bool ExchangeInProgress();

#ifdef _WIN32
/// WinSock, the resolver and the real clock setter, with the given pump.
FetchServices PlatformFetchServices(rtl::MessagePump& pump);
#endif

}  // namespace timesync

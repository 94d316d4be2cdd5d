#pragma once
// The socket and name-lookup calls the transport and the fetch command make,
// behind two narrow seams: WinSock 1.1 on Windows, BSD sockets elsewhere.
// Tests wrap the real ones to count calls and inject failures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

/// A socket handle: WinSock's SOCKET, or a file descriptor natively.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};  // INVALID_SOCKET
inline constexpr int kSocketError = -1;                           // SOCKET_ERROR

// The same numbers on Windows and on the BSD socket systems we build for.
inline constexpr int kAfInet = 2;                         // AF_INET
inline constexpr int kSockStream = 1;                     // SOCK_STREAM
inline constexpr int kShutdownBoth = 2;                   // SD_BOTH, SHUT_RDWR
inline constexpr std::uint32_t kInaddrAny = 0;            // 0.0.0.0
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFF;  // what inet_addr gives for no address
#ifdef _WIN32
inline constexpr int kTimedOut = 10060;  // WSAETIMEDOUT
#else
inline constexpr int kTimedOut = 110;  // ETIMEDOUT on Linux
#endif

/// The WinSock sockaddr_in, 16 bytes. Port and address in network byte order.
struct SockAddrIn {
  std::uint16_t sin_family = 0;
  std::uint16_t sin_port = 0;
  std::uint32_t sin_addr = 0;
  unsigned char sin_zero[8] = {};
};
static_assert(sizeof(SockAddrIn) == 16, "sockaddr_in layout");

/// The socket calls, one method each. Results as WinSock gives them:
/// kSocketError (or kInvalidSocket) on failure, the number then from
/// LastError().
class SocketApi {
 public:
  virtual ~SocketApi() = default;
  virtual SocketHandle Socket(int af, int type, int protocol) = 0;
  /// connect within a time: the socket is made non-blocking for the connect,
  /// the outcome waited for with select for at most that many milliseconds,
  /// and the socket made blocking again. 0 when connected; otherwise
  /// kSocketError, and LastError() gives the connect's error, or kTimedOut
  /// when the time ran out first.
  virtual int ConnectWithin(SocketHandle s, const SockAddrIn& address, int length,
                            std::uint32_t milliseconds) = 0;
  virtual int Send(SocketHandle s, const char* data, int length, int flags) = 0;
  virtual int Recv(SocketHandle s, char* buffer, int length, int flags) = 0;
  /// ioctlsocket FIONREAD: the count of bytes waiting, as the 32-bit u_long.
  virtual int IoctlFionread(SocketHandle s, std::uint32_t& waiting) = 0;
  virtual int Shutdown(SocketHandle s, int how) = 0;
  virtual int CloseSocket(SocketHandle s) = 0;
  /// setsockopt SO_RCVTIMEO: a blocking recv then fails with the time-out
  /// error (WSAETIMEDOUT, natively ETIMEDOUT) after that many milliseconds.
  virtual int SetReceiveTimeout(SocketHandle s, std::uint32_t milliseconds) = 0;
  /// WSAGetLastError: the error number of this thread's last failed call.
  virtual int LastError() = 0;
  /// The system's text for an error number as FormatMessageW gives it into a
  /// 256-character buffer (line break and all), in UTF-8; empty when the
  /// system has no text for it or the text does not fit.
  virtual std::string ErrorText(int error) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  /// inet_addr: the address in network order, kInaddrNone for no dotted text.
  virtual std::uint32_t InetAddr(const char* text) = 0;
  /// inet_ntoa of an address in network order.
  virtual std::string InetNtoa(std::uint32_t address) = 0;
  virtual std::uint16_t Htons(std::uint16_t value) = 0;
};

/// The name-lookup calls.
class Resolver {
 public:
  virtual ~Resolver() = default;
  /// gethostbyname: nothing when there is no host entry; otherwise the IPv4
  /// addresses of its list in order, in network byte order (maybe none).
  virtual std::optional<std::vector<std::uint32_t>> HostByName(const char* name) = 0;
  /// gethostbyaddr with length 4 and AF_INET: the entry's official name, or
  /// nothing when there is no entry.
  virtual std::optional<std::string> HostByAddr(std::uint32_t address) = 0;
};

/// The platform's own calls (WinSock on Windows, which must be started).
SocketApi& PlatformSocketApi();
Resolver& PlatformResolver();

}  // namespace net

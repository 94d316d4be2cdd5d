// WinSock 1.1 (wsock32) behind the seam. WSAStartup is the application's.

#include <winsock.h>

#include <cstring>

#include "net/SocketApi.h"
#include "rtl/Unicode.h"

namespace net {

namespace {

// Carries out the socket and name-lookup calls through WinSock, mostly by handing each one
// straight on, and stops the build here if the portable constants differ from WinSock's. A failure
// leaves its number in WinSock's own per-thread error value, so LastError must be asked before
// another call on that thread replaces it. The connect with a time limit is the one operation
// built from several calls, and it puts the right number back itself. Lookup results are copied
// out of WinSock's storage before they are returned.
static_assert(AF_INET == kAfInet && SOCK_STREAM == kSockStream && SOCKET_ERROR == kSocketError);
// Handles pass between SOCKET and SocketHandle without a cast, so both need the same width, and a
// failed socket call must compare equal to kInvalidSocket.
static_assert(INVALID_SOCKET == kInvalidSocket && sizeof(SOCKET) == sizeof(SocketHandle));
static_assert(INADDR_NONE == kInaddrNone && WSAETIMEDOUT == kTimedOut);
constexpr int kSdBoth = 2;  // SD_BOTH lives in winsock2.h
static_assert(kSdBoth == kShutdownBoth);

class Win32SocketApi final : public SocketApi {
 public:
  SocketHandle Socket(int af, int type, int protocol) override {
    return ::socket(af, type, protocol);
  }

  int Connect(SocketHandle s, const SockAddrIn& address, int length) {
    sockaddr_in peer{};
    peer.sin_family = static_cast<decltype(peer.sin_family)>(address.sin_family);
    // Port and address are already in network byte order, so they are copied without conversion.
    peer.sin_port = address.sin_port;
    peer.sin_addr.s_addr = address.sin_addr;
    std::memcpy(peer.sin_zero, address.sin_zero, sizeof peer.sin_zero);
    return ::connect(s, reinterpret_cast<const sockaddr*>(&peer), length);
  }

  int ConnectWithin(SocketHandle s, const SockAddrIn& address, int length,
                    std::uint32_t milliseconds) override {
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) return SOCKET_ERROR;
    int result = Connect(s, address, length);
    // Read at once, because the calls further down can replace the thread's error number.
    int error = result == 0 ? 0 : ::WSAGetLastError();
    // WSAEWOULDBLOCK only says that the non-blocking connect is under way. Any other error is
    // final and skips the wait.
    if (result != 0 && error == WSAEWOULDBLOCK) {
      // Writable: connected. In the exception set: the connect failed.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
      timeval timeout{static_cast<long>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000 * 1000)};
      // WinSock ignores the first argument of select, so 0 will do.
      const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready == SOCKET_ERROR) {
        error = ::WSAGetLastError();
      } else if (FD_ISSET(s, &failed)) {
        // SO_ERROR holds the outcome of the background connect; select itself reports only that it
        // failed.
        int pending = 0;
        int size = sizeof pending;
        error = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) ==
                        SOCKET_ERROR
                    ? ::WSAGetLastError()
                    : pending;
        if (error == 0) error = WSAECONNREFUSED;  // failed, whatever it says
      } else {
        result = 0;
        error = 0;
      }
    }
    // Reached after success, failure and time-out alike, so that later calls find a blocking
    // socket again.
    u_long blocking = 0;
    // A failure to restore blocking mode counts only if the connect succeeded; otherwise the
    // connect's own error is kept as the more useful one.
    if (::ioctlsocket(s, FIONBIO, &blocking) == SOCKET_ERROR && error == 0) {
      error = ::WSAGetLastError();
    }
    // From here error alone decides the outcome. It is stored again on failure because the
    // ioctlsocket above may have changed what LastError would return.
    if (error == 0) return 0;
    ::WSASetLastError(error);
    return SOCKET_ERROR;
  }

  int Send(SocketHandle s, const char* data, int length, int flags) override {
    return ::send(s, data, length, flags);
  }

  int Recv(SocketHandle s, char* buffer, int length, int flags) override {
    return ::recv(s, buffer, length, flags);
  }

  int IoctlFionread(SocketHandle s, std::uint32_t& waiting) override {
    u_long count = 0;
    const int result = ::ioctlsocket(s, FIONREAD, &count);
    // On failure the caller's count stays as it was.
    if (result != SOCKET_ERROR) waiting = count;
    return result;
  }

  int Shutdown(SocketHandle s, int how) override { return ::shutdown(s, how); }

  int CloseSocket(SocketHandle s) override { return ::closesocket(s); }

  int SetReceiveTimeout(SocketHandle s, std::uint32_t milliseconds) override {
    // Windows takes the time-out as a DWORD of milliseconds.
    const DWORD timeout = milliseconds;
    return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                        sizeof timeout);
  }

  int LastError() override { return ::WSAGetLastError(); }

  std::string ErrorText(int error) override {
    WCHAR buffer[256];
    // The buffer size is passed in characters (256), not bytes (512). The returned length leaves
    // out the terminator, so it fits the view below as it is.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
        static_cast<DWORD>(error), 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    // 0: no text, or it did not fit.
    return rtl::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  std::uint32_t InetAddr(const char* text) override { return ::inet_addr(text); }

  std::string InetNtoa(std::uint32_t address) override {
    in_addr in{};
    in.s_addr = address;
    // The text lies in WinSock's per-thread storage, which a later call reuses, hence the copy.
    const char* text = ::inet_ntoa(in);
    return text != nullptr ? std::string(text) : std::string();
  }

  std::uint16_t Htons(std::uint16_t value) override { return ::htons(value); }
};

class WinSockResolver final : public Resolver {
 public:
  std::optional<std::vector<std::uint32_t>> HostByName(const char* name) override {
    // The entry belongs to WinSock and is overwritten by the thread's next lookup, so the
    // addresses are copied out before returning.
    const hostent* entry = ::gethostbyname(name);
    if (entry == nullptr) return std::nullopt;
    std::vector<std::uint32_t> addresses;
    // An entry of another family or address length yields an empty list, which differs from
    // nullopt for no entry at all.
    if (entry->h_addrtype == AF_INET && entry->h_length == 4 && entry->h_addr_list != nullptr) {
      for (char** a = entry->h_addr_list; *a != nullptr; ++a) {
        std::uint32_t address;
        // The list holds plain char pointers, so memcpy avoids assuming alignment. The bytes stay
        // in network order.
        std::memcpy(&address, *a, sizeof address);
        addresses.push_back(address);
      }
    }
    return addresses;
  }

  std::optional<std::string> HostByAddr(std::uint32_t address) override {
    const hostent* entry =
        ::gethostbyaddr(reinterpret_cast<const char*>(&address), sizeof address, AF_INET);
    if (entry == nullptr) return std::nullopt;
    return std::string(entry->h_name != nullptr ? entry->h_name : "");
  }
};

}  // namespace

SocketApi& PlatformSocketApi() {
  static Win32SocketApi api;
  return api;
}

Resolver& PlatformResolver() {
  static WinSockResolver resolver;
  return resolver;
}

}  // namespace net

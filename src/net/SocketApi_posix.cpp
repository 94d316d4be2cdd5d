// BSD sockets behind the WinSock-shaped seam, for the native build and its
// tests. Error numbers are errno values with their strerror texts.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/SocketApi.h"

namespace net {

namespace {

static_assert(AF_INET == kAfInet && SOCK_STREAM == kSockStream && SHUT_RDWR == kShutdownBoth);
static_assert(ETIMEDOUT == kTimedOut);

// WSAGetLastError keeps the number of the last failed socket call of the
// thread; errno may be overwritten by anything in between.
thread_local int lastError = 0;

int Failed() {
  lastError = errno;
  return kSocketError;
}

int Fd(SocketHandle s) {
  return static_cast<int>(s);
}

class PosixSocketApi final : public SocketApi {
 public:
  SocketHandle Socket(int af, int type, int protocol) override {
    const int fd = ::socket(af, type, protocol);
    if (fd < 0) {
      Failed();
      return kInvalidSocket;
    }
    return static_cast<SocketHandle>(fd);
  }

  int Connect(SocketHandle s, const SockAddrIn& address, int length) {
    sockaddr_in peer{};
    peer.sin_family = address.sin_family;
    peer.sin_port = address.sin_port;
    peer.sin_addr.s_addr = address.sin_addr;
    // Not retried on EINTR: the connection would go on in the background
    // and a second connect fail with EALREADY. Nothing here installs signal
    // handlers, so an interrupted connect simply counts as a failed one.
    return ::connect(Fd(s), reinterpret_cast<const sockaddr*>(&peer),
                     static_cast<socklen_t>(length)) == 0
               ? 0
               : Failed();
  }

  int ConnectWithin(SocketHandle s, const SockAddrIn& address, int length,
                    std::uint32_t milliseconds) override {
    const int flags = ::fcntl(Fd(s), F_GETFL);
    if (flags < 0 || ::fcntl(Fd(s), F_SETFL, flags | O_NONBLOCK) < 0) return Failed();
    int result = Connect(s, address, length);
    if (result != 0 && lastError == EINPROGRESS) {
      pollfd wait{Fd(s), POLLOUT, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(milliseconds));
      int error = 0;
      socklen_t size = sizeof error;
      if (ready == 0) {
        lastError = ETIMEDOUT;
      } else if (ready < 0 || ::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &error, &size) < 0) {
        Failed();
      } else if (error != 0) {
        lastError = error;
      } else {
        result = 0;
      }
    }
    if (::fcntl(Fd(s), F_SETFL, flags) < 0 && result == 0) return Failed();
    return result == 0 ? 0 : kSocketError;
  }

  int Send(SocketHandle s, const char* data, int length, int flags) override {
    // A send to a connection the peer has closed must fail as on Windows,
    // not raise SIGPIPE.
    ssize_t result;
    do result = ::send(Fd(s), data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    while (result < 0 && errno == EINTR);
    return result < 0 ? Failed() : static_cast<int>(result);
  }

  int Recv(SocketHandle s, char* buffer, int length, int flags) override {
    ssize_t result;
    do result = ::recv(Fd(s), buffer, static_cast<size_t>(length), flags);
    while (result < 0 && errno == EINTR);
    if (result < 0) {
      // On a blocking socket EAGAIN only means that SO_RCVTIMEO ran out.
      if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
      return Failed();
    }
    return static_cast<int>(result);
  }

  int IoctlFionread(SocketHandle s, std::uint32_t& waiting) override {
    int count = 0;
    if (::ioctl(Fd(s), FIONREAD, &count) < 0) return Failed();
    waiting = static_cast<std::uint32_t>(count);
    return 0;
  }

  int Shutdown(SocketHandle s, int how) override {
    return ::shutdown(Fd(s), how) < 0 ? Failed() : 0;
  }

  // Not retried on EINTR: the descriptor is gone either way.
  int CloseSocket(SocketHandle s) override { return ::close(Fd(s)) < 0 ? Failed() : 0; }

  int SetReceiveTimeout(SocketHandle s, std::uint32_t milliseconds) override {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(milliseconds / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
    return ::setsockopt(Fd(s), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0 ? Failed()
                                                                                      : 0;
  }

  int LastError() override { return lastError; }

  std::string ErrorText(int error) override {
    char buffer[256];
    // The GNU strerror_r: the text may or may not be put into the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    const std::size_t length = std::strlen(text);
    return length < sizeof buffer ? std::string(text, length) : std::string();
  }

  void Sleep(std::uint32_t milliseconds) override {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
  }

  std::uint32_t InetAddr(const char* text) override { return ::inet_addr(text); }

  std::string InetNtoa(std::uint32_t address) override {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &in, text, sizeof text) ? std::string(text) : std::string();
  }

  std::uint16_t Htons(std::uint16_t value) override { return htons(value); }
};

// The reentrant lookups, their work buffer grown until the entry fits.
template <typename Lookup>
bool LookUp(std::vector<char>& buffer, hostent& entry, Lookup lookup) {
  buffer.resize(1024);
  for (;;) {
    hostent* result = nullptr;
    int hostError = 0;
    const int rc = lookup(&entry, buffer.data(), buffer.size(), &result, &hostError);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 && result != nullptr;
  }
}

class PosixResolver final : public Resolver {
 public:
  std::optional<std::vector<std::uint32_t>> HostByName(const char* name) override {
    std::vector<char> buffer;
    hostent entry{};
    const bool found =
        LookUp(buffer, entry, [name](hostent* e, char* b, size_t n, hostent** r, int* h) {
          return ::gethostbyname_r(name, e, b, n, r, h);
        });
    if (!found) return std::nullopt;
    std::vector<std::uint32_t> addresses;
    if (entry.h_addrtype == AF_INET && entry.h_length == 4 && entry.h_addr_list != nullptr) {
      for (char** a = entry.h_addr_list; *a != nullptr; ++a) {
        std::uint32_t address;
        std::memcpy(&address, *a, sizeof address);
        addresses.push_back(address);
      }
    }
    return addresses;
  }

  std::optional<std::string> HostByAddr(std::uint32_t address) override {
    std::vector<char> buffer;
    hostent entry{};
    const bool found =
        LookUp(buffer, entry, [&address](hostent* e, char* b, size_t n, hostent** r, int* h) {
          return ::gethostbyaddr_r(&address, sizeof address, AF_INET, e, b, n, r, h);
        });
    if (!found) return std::nullopt;
    return std::string(entry.h_name != nullptr ? entry.h_name : "");
  }
};

}  // namespace

SocketApi& PlatformSocketApi() {
  static PosixSocketApi api;
  return api;
}

Resolver& PlatformResolver() {
  static PosixResolver resolver;
  return resolver;
}

}  // namespace net

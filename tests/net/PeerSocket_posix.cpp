#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "PeerSocket.h"

namespace testnet {

void StartNetwork() {}

namespace {

RawSocket OpenOnLoopback(std::uint16_t& port, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      (listen && ::listen(fd, 4) < 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

RawSocket ListenOnLoopback(std::uint16_t& port) {
  return OpenOnLoopback(port, true);
}

RawSocket BindOnLoopback(std::uint16_t& port) {
  return OpenOnLoopback(port, false);
}

bool WaitReadable(RawSocket s, int milliseconds) {
  pollfd entry{static_cast<int>(s), POLLIN, 0};
  int result;
  do result = ::poll(&entry, 1, milliseconds);
  while (result < 0 && errno == EINTR);
  return result > 0;
}

RawSocket AcceptOne(RawSocket listener) {
  const int fd = ::accept(static_cast<int>(listener), nullptr, nullptr);
  return fd < 0 ? kNoSocket : fd;
}

int SendRaw(RawSocket s, const char* data, int length) {
  return static_cast<int>(::send(static_cast<int>(s), data, length, MSG_NOSIGNAL));
}

int RecvRaw(RawSocket s, char* buffer, int length) {
  return static_cast<int>(::recv(static_cast<int>(s), buffer, length, 0));
}

void ShutdownWrite(RawSocket s) {
  ::shutdown(static_cast<int>(s), SHUT_WR);
}

void CloseRaw(RawSocket s) {
  ::close(static_cast<int>(s));
}

void ResetRaw(RawSocket s) {
  const linger abort{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(static_cast<int>(s));
}

}  // namespace testnet

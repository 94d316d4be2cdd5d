#include <winsock.h>

#include <mutex>

#include "PeerSocket.h"

namespace testnet {

namespace {
SOCKET Sock(RawSocket s) {
  return static_cast<SOCKET>(s);
}
RawSocket Raw(SOCKET s) {
  return s == INVALID_SOCKET ? kNoSocket : static_cast<RawSocket>(s);
}
}  // namespace

void StartNetwork() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(1, 1), &data);
  });
}

namespace {

RawSocket OpenOnLoopback(std::uint16_t& port, bool listen) {
  StartNetwork();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(s, 4) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return Raw(s);
}

}  // namespace

RawSocket ListenOnLoopback(std::uint16_t& port) {
  return OpenOnLoopback(port, true);
}

RawSocket BindOnLoopback(std::uint16_t& port) {
  return OpenOnLoopback(port, false);
}

bool WaitReadable(RawSocket s, int milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Sock(s), &readable);
  timeval timeout{milliseconds / 1000, milliseconds % 1000 * 1000};
  return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

RawSocket AcceptOne(RawSocket listener) {
  return Raw(::accept(Sock(listener), nullptr, nullptr));
}

int SendRaw(RawSocket s, const char* data, int length) {
  return ::send(Sock(s), data, length, 0);
}

int RecvRaw(RawSocket s, char* buffer, int length) {
  return ::recv(Sock(s), buffer, length, 0);
}

void ShutdownWrite(RawSocket s) {
  ::shutdown(Sock(s), 1 /* SD_SEND */);
}

void CloseRaw(RawSocket s) {
  ::closesocket(Sock(s));
}

void ResetRaw(RawSocket s) {
  const linger abort{1, 0};
  ::setsockopt(Sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  ::closesocket(Sock(s));
}

}  // namespace testnet

#include <winsock.h>

#include "net/WinSockStartup.h"

namespace net {

namespace {

class RealWinSockStartup final : public WinSockStartup {
 public:
  int Startup(std::uint16_t version) override { return WSAStartup(version, &data_); }
  int Cleanup() override { return WSACleanup(); }

 private:
  WSADATA data_{};  // filled by WSAStartup; nothing reads it afterwards
};

}  // namespace

WinSockStartup& PlatformWinSockStartup() {
  static RealWinSockStartup api;
  return api;
}

}  // namespace net

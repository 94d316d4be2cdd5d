#include <winsock.h>

#include "app/WinSock.h"

namespace app {

namespace {

class PlatformWinSockApi final : public WinSockApi {
 public:
  int Startup(std::uint16_t version) override { return WSAStartup(version, &data_); }
  int Cleanup() override { return WSACleanup(); }

 private:
  WSADATA data_{};  // filled by WSAStartup; nothing reads it afterwards
};

}  // namespace

WinSockApi& PlatformWinSock() {
  static PlatformWinSockApi api;
  return api;
}

}  // namespace app

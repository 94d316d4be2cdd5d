#pragma once
// WinSock start-up and clean-up in memory: records the calls in a shared log
// and fails the start-up on request.

#include <cstdio>
#include <string>
#include <vector>

#include "net/WinSockStartup.h"

namespace testnet {

class FakeWinSock final : public net::WinSockStartup {
 public:
  explicit FakeWinSock(std::vector<std::string>& log) : log_(log) {}
  int startupResult = 0;

  int Startup(std::uint16_t version) override {
    char text[32];
    std::snprintf(text, sizeof(text), "WSAStartup %04X", version);
    log_.push_back(text);
    return startupResult;
  }
  int Cleanup() override {
    log_.push_back("WSACleanup");
    return startupResult == 0 ? 0 : -1;
  }

 private:
  std::vector<std::string>& log_;
};

}  // namespace testnet

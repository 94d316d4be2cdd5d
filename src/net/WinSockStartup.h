#pragma once
// WinSock start-up and clean-up: the two calls the program makes itself
// around its exchanges (the window and /sync alike), behind a seam so a test
// can fail the start-up.

#include <cstdint>

namespace net {

inline constexpr std::uint16_t kWinSockVersion = 0x0101;  // WinSock 1.1

class WinSockStartup {
 public:
  virtual ~WinSockStartup() = default;
  /// WSAStartup with the version word and the process-wide start-up record;
  /// 0 on success.
  virtual int Startup(std::uint16_t version) = 0;
  /// WSACleanup.
  virtual int Cleanup() = 0;
};

#ifdef _WIN32
/// The real WinSock calls.
WinSockStartup& PlatformWinSockStartup();
#endif

}  // namespace net

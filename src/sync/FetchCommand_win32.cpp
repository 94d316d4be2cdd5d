// The command's services on Windows: WinSock, its resolver, the real clock.

#include "net/SocketApi.h"
#include "sync/ClockSetter.h"
#include "sync/FetchCommand.h"

namespace timesync {

FetchServices PlatformFetchServices(rtl::MessagePump& pump) {
  FetchServices services;
  services.sockets = &net::PlatformSocketApi();
  services.resolver = &net::PlatformResolver();
  services.pump = &pump;
  services.applyLocalTime = [](rtl::SystemTime time) {
    return ApplyLocalTime(PlatformClockApi(), time);
  };
  return services;
}

}  // namespace timesync

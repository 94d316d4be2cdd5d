// The command's services on Windows: WinSock, its resolver, the real clock.

#include "net/SocketApi.h"
#include "sync/ClockSetter.h"
#include "sync/FetchCommand.h"
#include "sync/SignatureApi.h"

namespace timesync {

FetchServices PlatformFetchServices(rtl::MessagePump& pump) {
  static SystemClock clock(PlatformClockApi());
  FetchServices services;
  services.sockets = &net::PlatformSocketApi();
  services.resolver = &net::PlatformResolver();
  services.pump = &pump;
  services.clock = &clock;
  services.signatures = &PlatformSignatureApi();
  return services;
}

}  // namespace timesync

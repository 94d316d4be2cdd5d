// The command's services on Windows: WinSock, its resolver, the real clock,
// SSPI.

#include "net/SocketApi.h"
#include "net/SspiApi.h"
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
  services.sspi = &net::PlatformSspiApi();
  return services;
}

}  // namespace timesync

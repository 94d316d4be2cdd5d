#pragma once
// One exchange for /sync: the stored settings instead of the window, the
// same fetch-and-set command as the button, the bound consulted before the
// clock is set, and the outcome read back from what the command reported.

#include <cstdint>

#include "sync/FetchCommand.h"
#include "unattended/ChangeBound.h"
#include "unattended/SyncOutcome.h"

namespace settings {
class RegistryApi;
}
namespace app {
class WinSockApi;
}

namespace unattended {

/// Starts WinSock, loads the stored settings, runs the command once with
/// services.applyLocalTime behind the bound, and cleans WinSock up again.
/// Raises nothing: every error becomes an outcome.
SyncOutcome RunUnattendedSync(settings::RegistryApi& registry, app::WinSockApi& winsock,
                              const timesync::FetchServices& services, LocalClock& clock,
                              std::int64_t maxChangeSeconds);

}  // namespace unattended

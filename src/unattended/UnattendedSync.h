#pragma once
// One exchange for /sync: the stored settings instead of the window, the
// same exchange as the button, and the bound consulted before the clock is
// set.

#include <cstdint>

#include "sync/FetchCommand.h"
#include "unattended/ChangeBound.h"
#include "unattended/SyncOutcome.h"

namespace settings {
class RegistryApi;
}
namespace app {
class WinSockStartup;
}

namespace unattended {

/// Starts WinSock, loads the stored settings, runs one exchange with the
/// clock of services behind the bound, and cleans WinSock up again. Raises
/// nothing: every error becomes an outcome.
SyncOutcome RunUnattendedSync(settings::RegistryApi& registry, app::WinSockStartup& winsock,
                              const timesync::FetchServices& services,
                              std::int64_t maxChangeSeconds);

}  // namespace unattended

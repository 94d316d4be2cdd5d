#pragma once
// One exchange for /sync: the stored settings instead of the window, the
// same exchange as the button, and the bound consulted before the clock is
// set.

#include <cstdint>

#include "settings/Settings.h"
#include "sync/FetchCommand.h"
#include "unattended/ChangeGuard.h"
#include "unattended/SyncOutcome.h"

namespace net {
class WinSockStartup;
}

namespace unattended {

/// Starts WinSock, loads the stored settings (where no zone or summer box is
/// stored, the defaults the window's first start would show), runs one
/// exchange with the clock of services behind the bound, and cleans WinSock
/// up again. Raises nothing: every error becomes an outcome.
SyncOutcome RunUnattendedSync(settings::RegistryApi& registry, net::WinSockStartup& winsock,
                              const timesync::FetchServices& services,
                              const settings::SettingsDefaults& defaults,
                              std::int64_t maxChangeSeconds);

}  // namespace unattended

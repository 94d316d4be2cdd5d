#pragma once
// Sets the Windows clock to a local calendar time and announces the change.

#include "rtl/SystemTime.h"

namespace timesync {

class ClockApi;  // the seam of the time and token calls: sync/ClockApi.h

/// Sets the local time (enabling the system-time privilege for the call on
/// the NT family) and broadcasts WM_TIMECHANGE. True when the clock was set.
/// Raises nothing and shows nothing.
bool ApplyLocalTime(ClockApi& api, rtl::SystemTime time);

}  // namespace timesync

#ifdef _WIN32
namespace timesync {
/// The real Win32 calls; the platform family is read once at start.
ClockApi& PlatformClockApi();
}  // namespace timesync
#endif

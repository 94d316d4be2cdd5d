#pragma once
// Sets the Windows clock to a local calendar time and announces the change;
// and the clock as the exchange sees it, behind one interface.

#include <cstdint>
#include <functional>
#include <optional>

#include "rtl/SystemTime.h"

namespace timesync {

class ClockApi;  // the seam of the time and token calls: sync/ClockApi.h

/// Sets the local time (enabling the system-time privilege for the call on
/// the NT family) and broadcasts WM_TIMECHANGE. True when the clock was set;
/// otherwise refusal takes the error that SetLocalTime left
/// (kErrorPrivilegeNotHeld: the account may not set the clock), or 0 when a
/// token call failed before it. Raises nothing and shows nothing.
bool ApplyLocalTime(ClockApi& api, rtl::SystemTime time, std::uint32_t& refusal);

/// The time to set, asked for at the moment of the set: after the token
/// calls, which under Wine on a busy machine can take tens of milliseconds,
/// so that a time computed before them does not land late by as much.
/// Nothing calls the set off (refusal 0).
using TimeToSet = std::function<std::optional<rtl::SystemTime>()>;

/// ApplyLocalTime with the time asked for just before SetLocalTime.
bool ApplyLocalTime(ClockApi& api, const TimeToSet& timeToSet, std::uint32_t& refusal);

/// What an exchange needs of the machine's clock.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
  /// A monotonic clock in microseconds from any origin; no change of the
  /// wall clock moves it.
  virtual std::int64_t MonotonicMicroseconds() = 0;
  /// The local time now.
  virtual rtl::SystemTime LocalTime() = 0;
  /// ApplyLocalTime with its refusal, the time asked for at the set.
  virtual bool SetLocalTime(const TimeToSet& timeToSet, std::uint32_t& refusal) = 0;
};

/// The LocalClock over the seam: the performance counter, GetLocalTime and
/// ApplyLocalTime.
class SystemClock final : public LocalClock {
 public:
  explicit SystemClock(ClockApi& api) : api_(api) {}
  std::int64_t MonotonicMicroseconds() override;
  rtl::SystemTime LocalTime() override;
  bool SetLocalTime(const TimeToSet& timeToSet, std::uint32_t& refusal) override;

 private:
  ClockApi& api_;
};

}  // namespace timesync

#ifdef _WIN32
namespace timesync {
/// The real Win32 calls; the platform family is read once at start.
ClockApi& PlatformClockApi();
}  // namespace timesync
#endif

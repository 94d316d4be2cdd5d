#pragma once
// The bound on an unattended change, consulted with the new time before the
// clock is set, so that a refused change never reaches the clock setter.

#include <cstdint>
#include <optional>

#include "rtl/SystemTime.h"

namespace unattended {

/// True when a change of changeMs milliseconds, either way, stays within
/// maxChangeSeconds; 0 is no bound. A change of exactly the bound is allowed.
bool WithinBound(std::int64_t changeMs, std::int64_t maxChangeSeconds);

/// Asked with the local time as it reads now and the time that is about to
/// be set; says whether the clock may be set and remembers what it saw.
class ChangeGuard {
 public:
  explicit ChangeGuard(std::int64_t maxChangeSeconds) : maxChangeSeconds_(maxChangeSeconds) {}

  bool Allow(const rtl::SystemTime& oldTime, const rtl::SystemTime& newTime);

  bool Refused() const { return refused_; }
  std::int64_t MaxChangeSeconds() const { return maxChangeSeconds_; }
  const std::optional<rtl::SystemTime>& OldTime() const { return oldTime_; }
  const std::optional<rtl::SystemTime>& NewTime() const { return newTime_; }
  std::optional<std::int64_t> ChangeMs() const { return changeMs_; }

 private:
  std::int64_t maxChangeSeconds_;
  std::optional<rtl::SystemTime> oldTime_;
  std::optional<rtl::SystemTime> newTime_;
  std::optional<std::int64_t> changeMs_;
  bool refused_ = false;
};

}  // namespace unattended

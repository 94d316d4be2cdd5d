#include "unattended/ChangeGuard.h"

#include "rtl/DateTime.h"

namespace unattended {

bool WithinBound(std::int64_t changeMs, std::int64_t maxChangeSeconds) {
  if (maxChangeSeconds <= 0) return true;
  const std::int64_t magnitude = changeMs < 0 ? -changeMs : changeMs;
  return magnitude <= maxChangeSeconds * 1000;
}

bool ChangeGuard::Allow(const rtl::SystemTime& oldTime, const rtl::SystemTime& newTime) {
  oldTime_ = oldTime;
  newTime_ = newTime;
  changeMs_ = rtl::MillisecondsBetween(*oldTime_, newTime);
  refused_ = !WithinBound(*changeMs_, maxChangeSeconds_);
  return !refused_;
}

}  // namespace unattended

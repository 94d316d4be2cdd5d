#pragma once
// What the tests of the exchange share: a good reply of the time page and
// the local clock the exchange sees.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/SystemTime.h"
#include "sync/ClockSetter.h"

namespace synctest {

/// The time page with 2024-12-17 16:00:34.567 UTC, a Tuesday.
inline const std::string kGoodReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<script>var now = new Date(parseFloat(1734451234567));</script>";

/// The local clock: its monotonic time stands still unless a test drives it
/// (so a page's instant is set as it came), its local time is localNow, and
/// its setter records each SYSTEMTIME it is given and takes it or refuses it
/// as told.
class TestClock final : public timesync::LocalClock {
 public:
  std::function<std::int64_t()> monotonic = [] { return std::int64_t{1'000'000}; };
  rtl::SystemTime localNow{2024, 12, 2, 17, 15, 0, 0, 0};
  int reads = 0;  // of the local time
  std::vector<rtl::SystemTime> applied;
  std::vector<std::int64_t> askedAt;    // the monotonic clock as each time was asked for
  std::vector<std::int64_t> appliedAt;  // ... and as it was set
  bool sets = true;
  std::uint32_t refusal = 87;  // ERROR_INVALID_PARAMETER: any refusal but the right

  /// The real steady clock, for a test that needs time to pass.
  static std::int64_t Steady() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }

  std::int64_t MonotonicMicroseconds() override { return monotonic(); }
  rtl::SystemTime LocalTime() override {
    ++reads;
    return localNow;
  }
  /// Runs where the real setter makes its token calls, before it asks for
  /// the time to set (a test moves its clock on there).
  std::function<void()> beforeSet = [] {};

  bool SetLocalTime(const timesync::TimeToSet& timeToSet, std::uint32_t& error) override {
    beforeSet();
    askedAt.push_back(monotonic());
    const std::optional<rtl::SystemTime> time = timeToSet();
    if (!time) {
      error = 0;
      return false;
    }
    applied.push_back(*time);
    appliedAt.push_back(monotonic());
    error = sets ? 0 : refusal;
    return sets;
  }
};

}  // namespace synctest

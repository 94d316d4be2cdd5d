#pragma once
// A web server on a simulated clock, for the search below the Date's second:
// its clock runs at a known offset from the monotonic one (which may change
// from one request to the next), each request reaches it after a delay and
// its reply comes back after another; it may close the connection after each
// reply (the next request waits for a new one) and answer with any status.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sync/DateHeader.h"
#include "sync/SecondTurn.h"

namespace sim {

constexpr std::int64_t kSecond = 1'000'000;

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// An HTTP-date of the instant's second, as the server writes it.
inline std::string ImfFixdate(std::int64_t seconds) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t days = FloorDiv(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  // Howard Hinnant's civil_from_days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[((days % 7) + 7) % 7], static_cast<int>(day), kMonths[month - 1],
                static_cast<int>(year), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

struct Reply {
  int status = 200;
  std::optional<std::string> age;
};

class Server : public timesync::SecondTurnLink {
 public:
  // The server's clock at a monotonic instant, for its n-th request (0 the first).
  std::function<std::int64_t(std::int64_t instant, int request)> clock;
  std::function<Reply(int request)> reply = [](int) { return Reply{}; };
  std::int64_t toServer = 150;    // the request's way, microseconds
  std::int64_t fromServer = 150;  // the reply's way
  std::int64_t connect = 0;       // > 0: a new connection for each request, this long
  // A reply held up on its way back (a busy machine), for the n-th request.
  std::function<std::int64_t(int request)> late = [](int) { return std::int64_t{0}; };
  // The process not scheduled for this long between the end of its wait and
  // the n-th request's going (a busy machine), given when the wait ended.
  std::function<std::int64_t(int request, std::int64_t at)> stall = [](int, std::int64_t) {
    return std::int64_t{0};
  };
  int quitAtRequest = -1;  // the program quits in the wait before this request
  int loseAtRequest = -1;  // this request finds no server

  explicit Server(std::int64_t offsetUs, std::int64_t start = 5'000'000'000) : now_(start) {
    clock = [offsetUs](std::int64_t t, int) { return t + offsetUs; };
  }

  std::int64_t Now() override { return now_; }
  bool WaitUntil(std::int64_t instant) override {
    waits.push_back(instant);
    if (static_cast<int>(requests.size()) == quitAtRequest) return false;
    now_ = std::max(now_, instant);
    return true;
  }
  timesync::DateProbe Probe() override {
    const int n = static_cast<int>(requests.size());
    timesync::DateProbe probe;
    if (n == loseAtRequest) {
      requests.push_back(now_);
      probe.lost = true;
      return probe;
    }
    now_ += stall(n, now_);
    probe.sentAt = now_;
    requests.push_back(now_);
    const std::int64_t stamp = now_ + toServer;
    const Reply r = reply(n);
    const std::string date = ImfFixdate(FloorDiv(clock(stamp, n), kSecond));
    probe.second = timesync::DateSample(r.status, date, r.age, 2026);
    now_ = stamp + fromServer + late(n);
    probe.receivedAt = now_;
    // The next request needs a connection of its own, made at once.
    now_ += connect;
    return probe;
  }
  // The first request, as the exchange made it before the search.
  timesync::DateProbe First() { return Probe(); }

  std::vector<std::int64_t> requests;  // when each went
  std::vector<std::int64_t> waits;

 private:
  std::int64_t now_;
};

}  // namespace sim

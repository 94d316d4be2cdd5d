// zelvane-date-probe: one exchange of the program's own code against a web
// server at 127.0.0.1:PORT (as a proxy: the server answers the origin form),
// with a clock that records the time it is given instead of setting it.
// Prints how far that time is from the real clock, what it took, and the
// window and requests of the Date header's search. Native, for the bench.
//
//   zelvane-date-probe PORT

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/SocketApi.h"
#include "rtl/DateTime.h"
#include "rtl/MessagePump.h"
#include "sync/ClockSetter.h"
#include "sync/FetchCommand.h"

namespace {

std::int64_t Steady() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class Surface final : public timesync::SyncSurface {
 public:
  explicit Surface(std::string port) : port_(std::move(port)) {}
  bool UseProxy() const override { return true; }
  std::string ProxyPort() const override { return port_; }
  std::string ProxyAddress() const override { return "127.0.0.1"; }
  bool SummerTime() const override { return false; }
  int ZoneIndex() const override { return 12; }  // GMT+0: the time set is UTC
  void SetStatus(const std::string&) override {}
  void SetResult(const std::string&) override {}
  std::string TimeServerHost() const override { return "localhost"; }

 private:
  std::string port_;
};

class NoPump final : public rtl::MessagePump {
 public:
  void ProcessMessages() override {}
  bool Terminated() const override { return false; }
};

// The real clocks; the time given is recorded with the real clock's reading.
class RecordingClock final : public timesync::LocalClock {
 public:
  std::int64_t setMs = 0;
  std::int64_t realMs = 0;
  std::int64_t MonotonicMicroseconds() override { return Steady(); }
  rtl::SystemTime LocalTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    auto u = [](int v) { return static_cast<std::uint16_t>(v); };
    return {u(utc.tm_year + 1900), u(utc.tm_mon + 1), u(utc.tm_wday), u(utc.tm_mday),
            u(utc.tm_hour),        u(utc.tm_min),     u(utc.tm_sec),  0};
  }
  bool SetLocalTime(const timesync::TimeToSet& timeToSet, std::uint32_t& error) override {
    const std::optional<rtl::SystemTime> time = timeToSet();
    realMs = RealMs();
    error = 0;
    if (!time) return false;
    setMs = rtl::SystemTimeToMilliseconds(*time) -
            rtl::DayNumberFromCivil(1970, 1, 1) * rtl::kMsPerDay;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelvane-date-probe PORT\n");
    return 3;
  }
  Surface surface(argv[1]);
  NoPump pump;
  RecordingClock clock;
  timesync::FetchServices services;
  services.sockets = &net::PlatformSocketApi();
  services.resolver = &net::PlatformResolver();
  services.pump = &pump;
  services.clock = &clock;
  timesync::Exchange exchange(services);
  const std::int64_t start = Steady();
  const timesync::ExchangeOutcome outcome = exchange.Run(surface);
  const double took = static_cast<double>(Steady() - start) / 1e6;
  if (outcome.result != timesync::ExchangeOutcome::Result::ClockSet || !outcome.date) {
    std::printf("result=none took_s=%.3f\n", took);
    return 2;
  }
  // The offset the program would set the clock by, to the millisecond.
  std::printf("offset_ms=%lld took_s=%.3f window_ms=%.3f requests=%d\n",
              static_cast<long long>(clock.setMs - clock.realMs), took,
              static_cast<double>(outcome.date->halfWidthUs) / 1000.0, outcome.date->requests);
  return 0;
}

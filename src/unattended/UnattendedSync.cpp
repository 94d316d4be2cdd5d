#include "unattended/UnattendedSync.h"

#include <cstdint>
#include <optional>
#include <string>

#include "facts/ProxyDefaults.h"
#include "facts/Zones.h"
#include "net/WinSockStartup.h"
#include "rtl/Exception.h"
#include "settings/Settings.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"
#include "sync/TimeServer.h"

namespace unattended {

namespace {

// The stored settings, loaded as the window would load them, in place of
// its controls; records what the command reports on its two surfaces.
class StoredSettings final : public settings::SettingsSurface, public timesync::SyncSurface {
 public:
  bool UseProxy() const override { return useProxy_; }
  void SetUseProxy(bool ticked) override { useProxy_ = ticked; }
  bool SummerTime() const override { return summerTime_; }
  void SetSummerTime(bool ticked) override { summerTime_ = ticked; }
  std::string ProxyAddress() const override { return proxyAddress_; }
  void SetProxyAddress(const std::string& text) override { proxyAddress_ = text; }
  std::string ProxyPort() const override { return proxyPort_; }
  void SetProxyPort(const std::string& text) override { proxyPort_ = text; }
  int Top() const override { return 0; }
  void SetTop(int) override {}
  int Left() const override { return 0; }
  void SetLeft(int) override {}
  int OuterWidth() const override { return 0; }
  int OuterHeight() const override { return 0; }
  int ZoneIndex() const override { return zoneIndex_; }
  void SetZoneIndex(int index) override { zoneIndex_ = facts::IsZoneIndex(index) ? index : -1; }
  int ScreenWidth() const override { return 0; }
  int ScreenHeight() const override { return 0; }

  // The exchange's stages have no window to go to: its outcome says it all.
  void SetStatus(const std::string&) override {}
  void SetResult(const std::string&) override {}
  std::string TimeServerHost() const override { return timeServerHost; }
  std::optional<std::string> TimeServerKey() const override { return timeServerKey; }

  std::string timeServerHost;
  std::optional<std::string> timeServerKey;

 private:
  // LoadSettings sets each of these: the stored value, or its default.
  bool useProxy_ = false;
  bool summerTime_ = false;
  std::string proxyAddress_ = facts::kDefaultProxyAddress;
  std::string proxyPort_ = facts::kDefaultProxyPort;
  int zoneIndex_ = facts::kZoneGmt0;
};

// The clock as the exchange sees it, with the bound between the exchange and
// SetLocalTime: the exchange reads the local time just before it sets the
// clock, and that reading is what the change is measured from.
class BoundedClock final : public timesync::LocalClock {
 public:
  BoundedClock(timesync::LocalClock& clock, std::int64_t maxChangeSeconds)
      : clock_(clock), guard(maxChangeSeconds) {}
  std::int64_t MonotonicMicroseconds() override { return clock_.MonotonicMicroseconds(); }
  rtl::SystemTime LocalTime() override {
    lastRead_ = clock_.LocalTime();
    return *lastRead_;
  }
  bool SetLocalTime(const timesync::TimeToSet& timeToSet, std::uint32_t& refusal) override {
    const rtl::SystemTime from = lastRead_ ? *lastRead_ : clock_.LocalTime();
    // Asked before the clock setter is reached, and again with the time at
    // the set itself, which is later by the token calls.
    const std::optional<rtl::SystemTime> first = timeToSet();
    if (!first || !guard.Allow(from, *first)) {
      refusal = 0;
      return false;
    }
    const timesync::TimeToSet bounded = [&]() -> std::optional<rtl::SystemTime> {
      const std::optional<rtl::SystemTime> time = timeToSet();
      if (time && !guard.Allow(from, *time)) return std::nullopt;
      return time;
    };
    return clock_.SetLocalTime(bounded, refusal);
  }

 private:
  timesync::LocalClock& clock_;
  std::optional<rtl::SystemTime> lastRead_;

 public:
  ChangeGuard guard;
};

// What a failed exchange came to, in plain words.
std::string FailureDetail(const timesync::ExchangeOutcome& exchange) {
  using Result = timesync::ExchangeOutcome::Result;
  switch (exchange.result) {
    case Result::EmptyReply:
      return "empty reply";
    case Result::NoTime:
      return "no time in the reply";
    case Result::NotSigned:
      return "the page was not signed by the configured time server (TimeServerKey)";
    case Result::TooSlow:
      return "the signed reply took longer than 5 s, or its server is less sure of its time";
    case Result::ClockRefused:
      return exchange.refusal == timesync::kErrorPrivilegeNotHeld
                 ? "the clock refused the new time: this account lacks the right to set it"
                 : "the clock refused the new time";
    default:
      return exchange.error;
  }
}

// Why the proxy's 407 had no answer left; no credential is ever named.
std::string ProxyRefusalDetail(net::ProxyAuthenticator::End ending) {
  using End = net::ProxyAuthenticator::End;
  switch (ending) {
    case End::Unanswered:
      return "it offers no scheme this program answers (Negotiate, NTLM, Basic)";
    case End::Refused:
      return "it refused the Windows logon and the stored credential";
    default:
      return "the Windows logon did not serve and no credential is stored for it";
  }
}

void TakeProxyRefusal(const timesync::ExchangeOutcome& result, SyncOutcome& outcome) {
  outcome.kind = SyncOutcome::Kind::ProxyRefused;
  outcome.detail = ProxyRefusalDetail(result.proxyEnding);
}

class WinSockScope {
 public:
  explicit WinSockScope(net::WinSockStartup& api)
      : api_(api), result_(api.Startup(net::kWinSockVersion)) {}
  ~WinSockScope() {
    if (result_ == 0) api_.Cleanup();
  }
  WinSockScope(const WinSockScope&) = delete;
  WinSockScope& operator=(const WinSockScope&) = delete;
  int Result() const { return result_; }

 private:
  net::WinSockStartup& api_;
  int result_;
};

// The exchange's outcome, and the bound's record of the change, in /sync's
// terms.
void TakeExchangeOutcome(const timesync::ExchangeOutcome& result, BoundedClock& clock,
                         SyncOutcome& outcome) {
  using Result = timesync::ExchangeOutcome::Result;
  if (!result.peer.empty()) outcome.peer = result.peer;
  outcome.oldTime = clock.guard.OldTime();
  outcome.newTime = clock.guard.NewTime();
  outcome.changeMs = clock.guard.ChangeMs();
  if (result.date) {
    // The window reached, rounded up to whole milliseconds.
    const std::int64_t ms = (result.date->halfWidthUs + 999) / 1000;
    outcome.source =
        "the Date header of " + result.date->host + " (\u00b1" + std::to_string(ms) + " ms)";
  }
  switch (result.result) {
    case Result::ClockSet:
      outcome.kind = SyncOutcome::Kind::Set;
      break;
    case Result::NotRun:  // no socket to be had
    case Result::NoConnection:
      outcome.kind = SyncOutcome::Kind::NoConnection;
      break;
    case Result::BadSettings:
      outcome.kind = SyncOutcome::Kind::BadSettings;
      outcome.detail = result.error;
      break;
    case Result::BadKey:
      outcome.kind = SyncOutcome::Kind::BadSettings;
      outcome.detail = "TimeServerKey holds no time server key";
      break;
    case Result::ClockRefused:
      if (clock.guard.Refused()) {
        outcome.kind = SyncOutcome::Kind::RefusedByBound;
        outcome.maxChangeSeconds = clock.guard.MaxChangeSeconds();
        break;
      }
      [[fallthrough]];
    default:
      outcome.kind = SyncOutcome::Kind::ExchangeFailed;
      outcome.detail = FailureDetail(result);
  }
}

}  // namespace

SyncOutcome RunUnattendedSync(settings::RegistryApi& registry, net::WinSockStartup& winsock,
                              const timesync::FetchServices& services,
                              const settings::SettingsDefaults& defaults,
                              std::int64_t maxChangeSeconds) {
  SyncOutcome outcome;
  StoredSettings stored;
  try {
    settings::LoadSettings(registry, stored, defaults);
  } catch (const rtl::Exception& e) {
    outcome.kind = SyncOutcome::Kind::BadSettings;
    outcome.detail = e.Message();
    return outcome;
  }
  const std::string ownHost = settings::ReadTimeServerHost(registry);
  outcome.peer = stored.UseProxy() ? stored.ProxyAddress() : timesync::TimeServerName(ownHost);

  const WinSockScope network(winsock);
  if (network.Result() != 0) {
    outcome.kind = SyncOutcome::Kind::NoConnection;
    outcome.detail =
        "the network could not be started (WSAStartup " + std::to_string(network.Result()) + ")";
    return outcome;
  }

  // The bound stands between the exchange and the clock setter: a refused
  // time never reaches SetLocalTime.
  stored.timeServerHost = ownHost;
  stored.timeServerKey = settings::TimeServerKeyText(registry);
  BoundedClock clock(*services.clock, maxChangeSeconds);
  timesync::FetchServices bounded = services;
  bounded.clock = &clock;
  timesync::Exchange exchange(bounded);
  const timesync::ExchangeOutcome result = exchange.Run(stored);

  TakeExchangeOutcome(result, clock, outcome);
  if (result.result == timesync::ExchangeOutcome::Result::ProxyRefused)
    TakeProxyRefusal(result, outcome);
  return outcome;
}

}  // namespace unattended

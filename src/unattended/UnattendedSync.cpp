#include "unattended/UnattendedSync.h"

#include <exception>
#include <string>

#include "app/WinSock.h"
#include "rtl/Exception.h"
#include "settings/Settings.h"

#ifndef ZELVANE_TIME_SERVER_HOST
#error "ZELVANE_TIME_SERVER_HOST must name the web time server (CMake cache: TIME_SERVER_HOST)"
#endif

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
  void SetZoneIndex(int index) override { zoneIndex_ = (index >= 0 && index <= 24) ? index : -1; }
  int ScreenWidth() const override { return 0; }
  int ScreenHeight() const override { return 0; }

  void SetStatus(const std::string& text) override {
    lastStatus = text;
    ++statuses;
  }
  void SetResult(const std::string& text) override {
    // The first result line comes right after the caption that names the peer.
    if (results == 0) connectedStatus = lastStatus;
    lastResult = text;
    ++results;
  }

  int statuses = 0;
  int results = 0;  // 1: connected ("please wait"); 2: the reply's outcome shown
  std::string lastStatus, lastResult;
  std::string connectedStatus;  // the caption that named the peer

 private:
  // The window's design values stand where nothing is stored.
  bool useProxy_ = false;
  bool summerTime_ = false;
  std::string proxyAddress_ = "10.10.2.3";
  std::string proxyPort_ = "3128";
  int zoneIndex_ = 12;
};

// The connected caption ends in the peer's dotted address.
std::string PeerOfCaption(const std::string& caption) {
  const std::size_t blank = caption.rfind(' ');
  return blank == std::string::npos ? caption : caption.substr(blank + 1);
}

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

class WinSockScope {
 public:
  explicit WinSockScope(app::WinSockApi& api)
      : api_(api), result_(api.Startup(app::kWinSockVersion)) {}
  ~WinSockScope() {
    if (result_ == 0) api_.Cleanup();
  }
  WinSockScope(const WinSockScope&) = delete;
  WinSockScope& operator=(const WinSockScope&) = delete;
  int Result() const { return result_; }

 private:
  app::WinSockApi& api_;
  int result_;
};

}  // namespace

SyncOutcome RunUnattendedSync(settings::RegistryApi& registry, app::WinSockApi& winsock,
                              const timesync::FetchServices& services, LocalClock& clock,
                              std::int64_t maxChangeSeconds) {
  SyncOutcome outcome;
  StoredSettings stored;
  try {
    settings::LoadSettings(registry, stored);
  } catch (const rtl::Exception& e) {
    outcome.kind = SyncOutcome::Kind::BadSettings;
    outcome.detail = e.Message();
    return outcome;
  }
  outcome.peer = stored.UseProxy() ? stored.ProxyAddress() : ZELVANE_TIME_SERVER_HOST;

  const WinSockScope network(winsock);
  if (network.Result() != 0) {
    outcome.kind = SyncOutcome::Kind::NoConnection;
    outcome.detail =
        "the network could not be started (WSAStartup " + std::to_string(network.Result()) + ")";
    return outcome;
  }

  // The bound stands between the command and the clock setter: a refused
  // time never reaches SetLocalTime.
  ChangeGuard guard(clock, maxChangeSeconds);
  bool clockSet = false;
  timesync::FetchServices guarded = services;
  guarded.applyLocalTime = [&](rtl::SystemTime time) {
    if (!guard.Allow(time)) return false;
    clockSet = services.applyLocalTime(time);
    return clockSet;
  };

  std::exception_ptr error;
  try {
    timesync::FetchAndSet(stored, guarded);
  } catch (...) {
    error = std::current_exception();
  }

  const bool connected = stored.results > 0;
  if (connected) outcome.peer = PeerOfCaption(stored.connectedStatus);
  outcome.oldTime = guard.OldTime();
  outcome.newTime = guard.NewTime();
  outcome.changeMs = guard.ChangeMs();
  if (error) {
    // Before the connection only the port text can fail; after it, the
    // receive error or a count in the reply that is not a number.
    outcome.kind = connected ? SyncOutcome::Kind::ExchangeFailed : SyncOutcome::Kind::BadSettings;
    outcome.detail = ErrorMessage(error);
  } else if (clockSet) {
    outcome.kind = SyncOutcome::Kind::Set;
  } else if (guard.Refused()) {
    outcome.kind = SyncOutcome::Kind::RefusedByBound;
    outcome.maxChangeSeconds = guard.MaxChangeSeconds();
  } else if (!connected) {
    outcome.kind = SyncOutcome::Kind::NoConnection;
  } else {
    outcome.kind = SyncOutcome::Kind::ExchangeFailed;
    if (guard.Consulted()) {
      outcome.detail = "the clock refused the new time";
    } else if (stored.results >= 2 && stored.lastResult.empty()) {
      outcome.detail = "empty reply";
    } else {
      outcome.detail = "no time in the reply";
    }
  }
  return outcome;
}

}  // namespace unattended

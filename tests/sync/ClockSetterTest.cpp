#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"

namespace {

using timesync::Handle;
using timesync::Luid;
using timesync::TokenPrivileges;

constexpr Handle kProcess = 0x7ff01;  // stands in for the pseudo-handle
// HandleText prints in decimal, so this handle appears as 4660 in the expected lines.
constexpr Handle kToken = 0x1234;
// Both halves are nonzero, so a LUID that lost one of them on the way would show in the log;
// PrivilegesText writes this one as 13572468:7.
constexpr Luid kSystemtimeLuid{0x13572468, 7};
constexpr std::uint32_t kPlatform9x = 1;  // VER_PLATFORM_WIN32_WINDOWS

// The third value is the day of the week and the fourth the day of the month, as in SYSTEMTIME:
// this is Friday, 18 December 2026, not the 5th.
const rtl::SystemTime kTime{2026, 12, 5, 18, 15, 40, 7, 123};
// The time of day stays valid, so it is the date alone that makes the fake refuse this record.
const rtl::SystemTime kZeroDate{0, 0, 0, 0, 15, 40, 7, 123};

std::string HandleText(Handle h) {
  // Signed, so that handle -1 reads the same in 32- and 64-bit builds.
  return rtl::Format("%lld", static_cast<long long>(static_cast<std::intptr_t>(h)));
}

std::string PrivilegesText(const TokenPrivileges& p) {
  return rtl::Format("{%u, %x:%d, %u}", p.PrivilegeCount, p.PrivilegeLuid.LowPart,
                     p.PrivilegeLuid.HighPart, p.Attributes);
}

std::string TimeText(const rtl::SystemTime& t) {
  return rtl::Format("%04u-%02u-%02u %02u:%02u:%02u.%03u wd%u", t.wYear, t.wMonth, t.wDay, t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
}

// Models one process token with the system-time privilege and a clock that
// takes a set only with the privilege enabled (NT) and a valid SYSTEMTIME; logs
// every call with its arguments.
class FakeClock final : public timesync::ClockApi {
 public:
  // The scenario.
  std::uint32_t platformId = timesync::kPlatformWin32Nt;
  // Failures are decided after the call is logged, so a failing call still belongs in the expected
  // list.
  bool openFails = false;
  bool lookupFails = false;
  // The count is raised before it is compared, so the first call is 1 and the default 0 matches
  // none.
  int failAdjustCall = 0;        // 1-based number of the adjustment that returns 0
  int refuseSetsFrom = INT_MAX;  // 1-based number of the first set refused regardless
  // Without it AdjustTokenPrivileges still returns true but changes nothing, so on NT the refusal
  // shows up only at SetLocalTime.
  bool privilegeHeld = true;
  bool privilegeEnabled = false;

  // What happened.
  std::vector<std::string> calls;
  std::vector<rtl::SystemTime> clockSets;  // the sets that were taken
  // A count rather than a flag, so that two opens with one close would leave 1 behind.
  int openTokens = 0;

  std::uint32_t PlatformId() noexcept override { return platformId; }

  Handle GetCurrentProcess() noexcept override {
    calls.push_back("GetCurrentProcess()");
    return kProcess;
  }

  bool OpenProcessToken(Handle process, std::uint32_t access, Handle* token) noexcept override {
    calls.push_back(rtl::Format("OpenProcessToken(%s, %#x)", HandleText(process).c_str(), access));
    if (openFails) return false;
    *token = kToken;
    ++openTokens;
    return true;
  }

  bool LookupPrivilegeValueA(const char* systemName, const char* name,
                             Luid* luid) noexcept override {
    calls.push_back(
        rtl::Format("LookupPrivilegeValueA(%s, %s)", systemName ? systemName : "null", name));
    // On failure *luid is left as the caller had it. The zero LUID expected in kEnableZeroLuid
    // therefore comes from ApplyLocalTime's own variable.
    if (lookupFails || std::string(name) != timesync::kSystemtimePrivilege) return false;
    *luid = kSystemtimeLuid;
    return true;
  }

  bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivileges* newState,
                             std::uint32_t bufferLength, TokenPrivileges* previousState,
                             std::uint32_t* returnLength) noexcept override {
    calls.push_back(rtl::Format("AdjustTokenPrivileges(%s, %d, %s, %u)", HandleText(token).c_str(),
                                disableAll, PrivilegesText(*newState).c_str(), bufferLength));
    ++adjustCalls_;
    // A failure returns before previousState and returnLength are written, and leaves the
    // privilege as it was. That is why a failed restoring call ends with the privilege still
    // enabled.
    if (adjustCalls_ == failAdjustCall || token != kToken || openTokens == 0 ||
        bufferLength < sizeof(TokenPrivileges)) {
      return false;
    }
    // Like Windows: the previous state lists only the privileges changed.
    TokenPrivileges previous;
    // A request with count 0 or another LUID skips this block and still succeeds, with an empty
    // previous state.
    if (newState->PrivilegeCount == 1 && newState->PrivilegeLuid == kSystemtimeLuid &&
        privilegeHeld) {
      const bool enable = (newState->Attributes & timesync::kSePrivilegeEnabled) != 0;
      if (enable != privilegeEnabled) {
        // Records the old attributes before the flag changes, so passing this state back undoes
        // the call. Enabling a disabled privilege yields {1, 13572468:7, 0}, the request in
        // kRestoreDisabled; enabling one already on yields the empty state seen in
        // kRestoreUnchanged.
        previous = {1, kSystemtimeLuid, privilegeEnabled ? timesync::kSePrivilegeEnabled : 0};
        privilegeEnabled = enable;
      }
    }
    *previousState = previous;  // the whole 16 bytes, as the API may
    *returnLength = sizeof previous;
    return true;
  }

  bool CloseHandle(Handle object) noexcept override {
    calls.push_back(rtl::Format("CloseHandle(%s)", HandleText(object).c_str()));
    // A second close of the same token fails here and cannot take openTokens below 0.
    if (object != kToken || openTokens == 0) return false;
    --openTokens;
    return true;
  }

  bool SetLocalTime(const rtl::SystemTime* time) noexcept override {
    calls.push_back(rtl::Format("SetLocalTime(%s)", TimeText(*time).c_str()));
    ++setCalls_;
    // Only the NT platform id needs the privilege; 9x and id 0 pass without any token call.
    const bool allowed = platformId != timesync::kPlatformWin32Nt || privilegeEnabled;
    // Set before the checks below, so a missing privilege takes precedence over a bad record. A
    // set refused through refuseSetsFrom reports 87 too.
    lastError_ = !allowed ? timesync::kErrorPrivilegeNotHeld : kErrorInvalidParameter;
    // setCalls_ also counts refused sets. With refuseSetsFrom = 2 the first call is taken and the
    // second refused, leaving one entry in clockSets.
    if (!allowed || !Valid(*time) || setCalls_ >= refuseSetsFrom) return false;
    lastError_ = 0;
    clockSets.push_back(*time);
    return true;
  }

  std::intptr_t SendMessageA(Handle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) noexcept override {
    calls.push_back(rtl::Format("SendMessageA(%s, %#x, %llu, %lld)", HandleText(window).c_str(),
                                message, static_cast<unsigned long long>(wParam),
                                static_cast<long long>(lParam)));
    lastError_ = 5;  // what a later call might leave behind: read before it
    return 0;
  }

  std::uint32_t GetLastError() noexcept override { return lastError_; }
  void GetLocalTime(rtl::SystemTime* time) noexcept override { *time = {}; }
  // The comma expression stores 0 first and then yields false.
  bool QueryPerformanceCounter(std::int64_t* count) noexcept override { return *count = 0, false; }
  bool QueryPerformanceFrequency(std::int64_t* f) noexcept override { return *f = 0, false; }

 private:
  static constexpr std::uint32_t kErrorInvalidParameter = 87;
  std::uint32_t lastError_ = 0;
  // kZeroDate already fails at the year. The day of the week is not looked at.
  static bool Valid(const rtl::SystemTime& t) {
    return t.wYear >= 1601 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
           t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
  }

  int adjustCalls_ = 0;
  int setCalls_ = 0;
};

// The calls as the fake logs them.
const std::string kGetProcess = "GetCurrentProcess()";
const std::string kOpen = "OpenProcessToken(" + HandleText(kProcess) + ", 0x28)";
const std::string kLookup = "LookupPrivilegeValueA(null, SeSystemtimePrivilege)";
// In order: the token, disableAll as 0, then {count, LUID low:high, attributes}, and the buffer
// length. The lines below differ only in the braces.
const std::string kEnable = "AdjustTokenPrivileges(4660, 0, {1, 13572468:7, 2}, 16)";
const std::string kEnableZeroLuid = "AdjustTokenPrivileges(4660, 0, {1, 0:0, 2}, 16)";
const std::string kRestoreDisabled = "AdjustTokenPrivileges(4660, 0, {1, 13572468:7, 0}, 16)";
// Count 0 asks for no change, so a privilege that was enabled beforehand stays enabled.
const std::string kRestoreUnchanged = "AdjustTokenPrivileges(4660, 0, {0, 0:0, 0}, 16)";
const std::string kSet = "SetLocalTime(2026-12-18 15:40:07.123 wd5)";
const std::string kSetZeroDate = "SetLocalTime(0000-00-00 15:40:07.123 wd0)";
// The message is WM_TIMECHANGE, sent to every top-level window through handle -1.
const std::string kBroadcast = "SendMessageA(-1, 0x1e, 0, 0)";
const std::string kClose = "CloseHandle(4660)";

struct Case {
  const char* situation;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*arrange)(FakeClock&);
  rtl::SystemTime time;
  bool result;
  std::vector<std::string> calls;
  bool enabledAfter = false;  // the privilege's state once the call is over
};

TEST(ClockSetter, MakesExactlyTheCallsOfEachSituationAndRestoresTheToken) {
  // The rows share a pattern: a first set that is taken is followed by a second, a refused one is
  // not, and the broadcast comes after either. If the token cannot be opened or the enabling call
  // returns zero, neither set nor broadcast is made.
  const Case cases[] = {
      {"NT: the token cannot be opened",
       [](FakeClock& f) { f.openFails = true; },
       kTime,
       false,
       {kGetProcess, kOpen}},
      {"NT: the enabling call returns zero",
       [](FakeClock& f) { f.failAdjustCall = 1; },
       kTime,
       false,
       {kGetProcess, kOpen, kLookup, kEnable, kClose}},
      {"NT: the account does not hold the privilege",
       [](FakeClock& f) { f.privilegeHeld = false; },
       kTime,
       false,
       {kGetProcess, kOpen, kLookup, kEnable, kSet, kBroadcast, kRestoreUnchanged, kClose}},
      {"NT: the record has year, month and day 0",
       [](FakeClock&) {},
       kZeroDate,
       false,
       {kGetProcess, kOpen, kLookup, kEnable, kSetZeroDate, kBroadcast, kRestoreDisabled, kClose}},
      {"NT: held and disabled, the clock is set (twice)",
       [](FakeClock&) {},
       kTime,
       true,
       {kGetProcess, kOpen, kLookup, kEnable, kSet, kSet, kBroadcast, kRestoreDisabled, kClose}},
      {"NT: already enabled, stays enabled",
       [](FakeClock& f) { f.privilegeEnabled = true; },
       kTime,
       true,
       {kGetProcess, kOpen, kLookup, kEnable, kSet, kSet, kBroadcast, kRestoreUnchanged, kClose},
       true},
      {"NT: the second set is refused, the first decides",
       [](FakeClock& f) { f.refuseSetsFrom = 2; },
       kTime,
       true,
       {kGetProcess, kOpen, kLookup, kEnable, kSet, kSet, kBroadcast, kRestoreDisabled, kClose}},
      {"NT: the restoring call fails, the token is still closed",
       [](FakeClock& f) { f.failAdjustCall = 2; },
       kTime,
       true,
       {kGetProcess, kOpen, kLookup, kEnable, kSet, kSet, kBroadcast, kRestoreDisabled, kClose},
       true},
      {"NT: the lookup fails, the request carries a zero LUID",
       [](FakeClock& f) { f.lookupFails = true; },
       kTime,
       false,
       {kGetProcess, kOpen, kLookup, kEnableZeroLuid, kSet, kBroadcast, kRestoreUnchanged, kClose}},
      {"9x: no token calls, the clock is set (twice)",
       [](FakeClock& f) { f.platformId = kPlatform9x; },
       kTime,
       true,
       {kSet, kSet, kBroadcast}},
      {"9x: the record has year, month and day 0",
       [](FakeClock& f) { f.platformId = kPlatform9x; },
       kZeroDate,
       false,
       {kSetZeroDate, kBroadcast}},
      {"platform id 0 (GetVersionExA failed) takes the 9x way",
       [](FakeClock& f) { f.platformId = 0; },
       kTime,
       true,
       {kSet, kSet, kBroadcast}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // A new fake for each row, since the call counters and the log must start from zero.
    FakeClock fake;
    c.arrange(fake);

    std::uint32_t refusal = 0;
    EXPECT_EQ(timesync::ApplyLocalTime(fake, c.time, refusal), c.result);

    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.openTokens, 0) << "token left open";
    EXPECT_EQ(fake.privilegeEnabled, c.enabledAfter);
    if (c.result) {
      // Not an exact count: the row whose second set is refused leaves one entry, the other
      // successful rows two.
      EXPECT_FALSE(fake.clockSets.empty());
      for (const auto& set : fake.clockSets) EXPECT_EQ(set, c.time);
    } else {
      EXPECT_TRUE(fake.clockSets.empty()) << "clock changed on failure";
    }
  }
}

// The caller tells the user why the clock was not set only when it knows:
// the refusal is SetLocalTime's own error, read before the broadcast and the
// restoring call can overwrite it.
TEST(ClockSetter, RefusalCarriesTheErrorOfSetLocalTime) {
  // The 87 below is written out because the fake's constant for it is private.
  const struct {
    const char* situation;
    void (*arrange)(FakeClock&);
    rtl::SystemTime time;
    bool result;
    std::uint32_t refusal;
  } cases[] = {
      {"the account does not hold the privilege", [](FakeClock& f) { f.privilegeHeld = false; },
       kTime, false, timesync::kErrorPrivilegeNotHeld},
      {"9x: a record with no date", [](FakeClock& f) { f.platformId = kPlatform9x; }, kZeroDate,
       false, 87},
      {"the token cannot be opened: no SetLocalTime, no reason",
       [](FakeClock& f) { f.openFails = true; }, kTime, false, 0},
      {"the clock is set", [](FakeClock&) {}, kTime, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    FakeClock fake;
    c.arrange(fake);
    // A value no row expects, so the rows expecting 0 prove that ApplyLocalTime writes refusal
    // even when SetLocalTime is never reached.
    std::uint32_t refusal = 12345;
    EXPECT_EQ(timesync::ApplyLocalTime(fake, c.time, refusal), c.result);
    // Reading the error after the broadcast would give 5, which matches no row.
    EXPECT_EQ(refusal, c.refusal);
  }
}

// The time is asked for once the privilege is enabled, just before the set:
// the token calls go to Wine's server and can take tens of milliseconds on a
// busy machine, and a time computed before them lands that late. Nothing
// asked calls the set off, and the token is restored all the same.
TEST(ClockSetter, AsksForTheTimeAfterTheTokenCallsAndCanBeCalledOff) {
  for (const bool calledOff : {false, true}) {
    SCOPED_TRACE(calledOff ? "called off" : "set");
    FakeClock fake;
    const timesync::TimeToSet timeToSet = [&]() -> std::optional<rtl::SystemTime> {
      // Logged into the same list as the API calls, so its place among them is checked, and also
      // that one answer serves both sets.
      fake.calls.emplace_back("asked");
      if (calledOff) return std::nullopt;
      return kTime;
    };
    std::uint32_t refusal = 12345;
    EXPECT_EQ(timesync::ApplyLocalTime(fake, timeToSet, refusal), !calledOff);
    // Calling the set off is not a refusal: the result is false but there is no error to report.
    EXPECT_EQ(refusal, 0u);
    // When called off, the sets and the broadcast drop out while the restoring call and the close
    // remain.
    const std::vector<std::string> expected =
        calledOff
            ? std::vector<std::string>{kGetProcess,      kOpen, kLookup, kEnable, "asked",
                                       kRestoreDisabled, kClose}
            : std::vector<std::string>{kGetProcess, kOpen, kLookup,    kEnable,          "asked",
                                       kSet,        kSet,  kBroadcast, kRestoreDisabled, kClose};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(fake.openTokens, 0);
    EXPECT_EQ(fake.clockSets.size(), calledOff ? 0u : 2u);
    for (const auto& set : fake.clockSets) EXPECT_EQ(set, kTime);
  }
}

}  // namespace

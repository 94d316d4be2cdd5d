#include "sync/ClockSetter.h"

#include "sync/ClockApi.h"

namespace timesync {

namespace {

// Opens the process token and enables SE_SYSTEMTIME_NAME in it, keeping the
// state before in saved; false (and the token closed) when either call fails.
bool EnablePrivilege(ClockApi& api, Handle& token, TokenPrivileges& request,
                     TokenPrivileges& saved) {
  if (!api.OpenProcessToken(api.GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery,
                            &token)) {
    return false;
  }
  // A failed lookup leaves the LUID zero (no privilege), so the adjustment
  // then grants nothing and SetLocalTime decides.
  api.LookupPrivilegeValueA(nullptr, kSystemtimePrivilege, &request.PrivilegeLuid);
  request.PrivilegeCount = 1;
  request.Attributes = kSePrivilegeEnabled;
  std::uint32_t returnLength = 0;  // never read
  // A non-zero result also comes back when the account does not hold the
  // privilege (ERROR_NOT_ALL_ASSIGNED); SetLocalTime refuses in that case.
  if (!api.AdjustTokenPrivileges(token, false, &request, sizeof saved, &saved, &returnLength)) {
    api.CloseHandle(token);
    return false;
  }
  return true;
}

// SetLocalTime, and once more when it succeeded; refusal is the first call's
// error, read at once (the calls that follow may overwrite it).
bool SetLocalTimeTwice(ClockApi& api, rtl::SystemTime& time, std::uint32_t& refusal) {
  if (!api.SetLocalTime(&time)) {
    refusal = api.GetLastError();
    return false;
  }
  // SetLocalTime converts to UTC with the daylight-saving bias in force
  // before the call, not the one of the new time, so a set across a
  // daylight-saving change lands an hour off. The same time set again
  // converts with the bias the first call brought in. The first call
  // decides the result.
  api.SetLocalTime(&time);
  return true;
}

}  // namespace

bool ApplyLocalTime(ClockApi& api, rtl::SystemTime time, std::uint32_t& refusal) {
  return ApplyLocalTime(
      api, [&time] { return std::optional<rtl::SystemTime>(time); }, refusal);
}

bool ApplyLocalTime(ClockApi& api, const TimeToSet& timeToSet, std::uint32_t& refusal) {
  refusal = 0;
  // Only the NT family knows privileges; 9x sets the clock for anyone.
  const bool nt = api.PlatformId() == kPlatformWin32Nt;
  Handle token = 0;
  TokenPrivileges request;
  TokenPrivileges saved;
  if (nt && !EnablePrivilege(api, token, request, saved)) {
    timeToSet();  // asked all the same: the caller reports the time as at the set
    return false;
  }

  bool result = false;
  if (std::optional<rtl::SystemTime> time = timeToSet()) {
    result = SetLocalTimeTwice(api, *time, refusal);
    // Sent whether or not the clock changed, and only after both sets, so
    // the windows read the final time.
    api.SendMessageA(kAllTopLevelWindows, kWmTimeChange, 0, 0);
  }

  if (nt) {
    // Back to the state before the call: the saved state lists only what the
    // enabling changed, so an already enabled privilege stays enabled. The
    // request buffer takes the (unused) previous state of this call.
    std::uint32_t returnLength = 0;  // never read
    api.AdjustTokenPrivileges(token, false, &saved, sizeof request, &request, &returnLength);
    api.CloseHandle(token);
  }
  return result;
}

std::int64_t SystemClock::MonotonicMicroseconds() {
  std::int64_t count = 0;
  std::int64_t frequency = 0;
  // Never fails on Windows XP and later.
  if (!api_.QueryPerformanceCounter(&count) || !api_.QueryPerformanceFrequency(&frequency) ||
      frequency <= 0) {
    return 0;
  }
  // In two parts, so that a counter of many days' uptime does not overflow.
  constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
  return count / frequency * kMicrosecondsPerSecond +
         count % frequency * kMicrosecondsPerSecond / frequency;
}

rtl::SystemTime SystemClock::LocalTime() {
  rtl::SystemTime now;
  api_.GetLocalTime(&now);
  return now;
}

bool SystemClock::SetLocalTime(const TimeToSet& timeToSet, std::uint32_t& refusal) {
  return ApplyLocalTime(api_, timeToSet, refusal);
}

}  // namespace timesync

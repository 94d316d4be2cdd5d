// ApplyLocalTime on the real Win32 calls, run under Wine: its SetLocalTime
// takes only a time within half a second of the host clock, and never changes
// the host clock.

#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "rtl/SystemTime.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"

namespace {

// WM_TIMECHANGE seen by the test window. Counted as at least one: another
// program of the same Wine session that sets the clock (the end-to-end tests
// run ours) broadcasts too, and its message can come in while our broadcast
// waits for the other windows. The fake proves there is exactly one of ours.
int timeChanges = 0;

LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMECHANGE && wParam == 0 && lParam == 0) ++timeChanges;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden top-level window of this process: broadcasts reach those too.
class CountingWindow {
 public:
  CountingWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZelvaneClockTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, wc.lpszClassName, "clock test", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                              100, nullptr, nullptr, wc.hInstance, nullptr);
    if (window_ == nullptr) error_ = GetLastError();
  }
  ~CountingWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }
  DWORD Error() const { return error_; }

 private:
  HWND window_ = nullptr;
  DWORD error_ = 0;
};

rtl::SystemTime ToRecord(const SYSTEMTIME& st) {
  return std::bit_cast<rtl::SystemTime>(st);
}

// The attributes of SeSystemtimePrivilege in this process's token, or -1
// when the token does not list it.
long SystemtimePrivilegeAttributes() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -2;
  LUID luid{};
  LookupPrivilegeValueA(nullptr, "SeSystemtimePrivilege", &luid);
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  long attributes = -1;
  if (size != 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID& l = privileges->Privileges[i].Luid;
      if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) {
        attributes = static_cast<long>(privileges->Privileges[i].Attributes);
      }
    }
  }
  CloseHandle(token);
  return attributes;
}

// Passes every call on to the real ones and notes each result with the time
// since it was made, so a failure shows which call refused and when.
class TracingApi final : public timesync::ClockApi {
 public:
  TracingApi() {
    ::QueryPerformanceFrequency(&frequency_);
    ::QueryPerformanceCounter(&start_);
  }
  std::string trace;

  std::uint32_t PlatformId() noexcept override { return real_.PlatformId(); }
  timesync::Handle GetCurrentProcess() noexcept override { return real_.GetCurrentProcess(); }
  bool OpenProcessToken(timesync::Handle p, std::uint32_t a,
                        timesync::Handle* t) noexcept override {
    return Note("OpenProcessToken", real_.OpenProcessToken(p, a, t));
  }
  bool LookupPrivilegeValueA(const char* s, const char* n, timesync::Luid* l) noexcept override {
    return Note("LookupPrivilegeValueA", real_.LookupPrivilegeValueA(s, n, l));
  }
  bool AdjustTokenPrivileges(timesync::Handle t, bool d, const timesync::TokenPrivileges* n,
                             std::uint32_t b, timesync::TokenPrivileges* p,
                             std::uint32_t* r) noexcept override {
    return Note("AdjustTokenPrivileges", real_.AdjustTokenPrivileges(t, d, n, b, p, r));
  }
  bool CloseHandle(timesync::Handle h) noexcept override {
    return Note("CloseHandle", real_.CloseHandle(h));
  }
  bool SetLocalTime(const rtl::SystemTime* t) noexcept override {
    return Note("SetLocalTime", real_.SetLocalTime(t));
  }
  std::intptr_t SendMessageA(timesync::Handle w, std::uint32_t m, std::uintptr_t wp,
                             std::intptr_t lp) noexcept override {
    const std::intptr_t r = real_.SendMessageA(w, m, wp, lp);
    Note("SendMessageA", true);
    return r;
  }
  std::uint32_t GetLastError() noexcept override { return real_.GetLastError(); }
  void GetLocalTime(rtl::SystemTime* t) noexcept override { real_.GetLocalTime(t); }
  bool QueryPerformanceCounter(std::int64_t* c) noexcept override {
    return real_.QueryPerformanceCounter(c);
  }
  bool QueryPerformanceFrequency(std::int64_t* f) noexcept override {
    return real_.QueryPerformanceFrequency(f);
  }

 private:
  bool Note(const char* call, bool ok) {
    const DWORD error = ::GetLastError();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const double ms = 1000.0 * double(now.QuadPart - start_.QuadPart) / double(frequency_.QuadPart);
    char line[128];
    std::snprintf(line, sizeof line, "%s -> %d (error %lu) at %.1f ms\n", call, ok, error, ms);
    trace += line;
    return ok;
  }

  timesync::ClockApi& real_ = timesync::PlatformClockApi();
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER start_{};
};

class ClockSetterWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Get(), nullptr) << "CreateWindowExA failed (" << window_.Error()
                                      << "); does DISPLAY name a running X server?";
    timeChanges = 0;
  }

  CountingWindow window_;
};

TEST(ClockSetterWin32Platform, RunsTheNtWay) {
  EXPECT_EQ(timesync::PlatformClockApi().PlatformId(), timesync::kPlatformWin32Nt);
}

TEST_F(ClockSetterWin32, SetsTheCurrentTimeAndBroadcasts) {
  const long privilegeBefore = SystemtimePrivilegeAttributes();
  TracingApi api;
  SYSTEMTIME now;
  GetLocalTime(&now);

  std::uint32_t refusal = 0;
  EXPECT_TRUE(timesync::ApplyLocalTime(api, ToRecord(now), refusal)) << api.trace;

  EXPECT_GE(timeChanges, 1);
  EXPECT_EQ(SystemtimePrivilegeAttributes(), privilegeBefore);
}

TEST_F(ClockSetterWin32, RefusesAnHourAwayAndStillBroadcasts) {
  const long privilegeBefore = SystemtimePrivilegeAttributes();
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&now, &ft));
  ULARGE_INTEGER ticks{};
  ticks.LowPart = ft.dwLowDateTime;
  ticks.HighPart = ft.dwHighDateTime;
  ticks.QuadPart += 36'000'000'000ULL;  // one hour in 100 ns ticks
  ft.dwLowDateTime = ticks.LowPart;
  ft.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME later;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &later));

  std::uint32_t refusal = 0;
  EXPECT_FALSE(timesync::ApplyLocalTime(timesync::PlatformClockApi(), ToRecord(later), refusal));

  EXPECT_GE(timeChanges, 1);
  EXPECT_EQ(SystemtimePrivilegeAttributes(), privilegeBefore);
}

TEST_F(ClockSetterWin32, RefusesAZeroDateAndStillBroadcasts) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  rtl::SystemTime zeroDate = ToRecord(now);
  zeroDate.wYear = zeroDate.wMonth = zeroDate.wDay = 0;

  std::uint32_t refusal = 0;
  EXPECT_FALSE(timesync::ApplyLocalTime(timesync::PlatformClockApi(), zeroDate, refusal));

  EXPECT_GE(timeChanges, 1);
}

}  // namespace

// ApplyLocalTime on the real Win32 calls, run under Wine: its SetLocalTime
// takes only a time within half a second of the host clock, and never changes
// the host clock.

#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <vector>

#include "rtl/SystemTime.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"

namespace {

int timeChanges = 0;  // WM_TIMECHANGE seen by the test window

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
  }
  ~CountingWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }

 private:
  HWND window_ = nullptr;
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

class ClockSetterWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Get(), nullptr) << "CreateWindowExA failed (" << GetLastError()
                                      << "); does DISPLAY name a running X server?";
    timeChanges = 0;
  }

  CountingWindow window_;
};

TEST_F(ClockSetterWin32, RunsTheNtWay) {
  EXPECT_EQ(sync::PlatformClockApi().PlatformId(), sync::kPlatformWin32Nt);
}

TEST_F(ClockSetterWin32, SetsTheCurrentTimeAndBroadcasts) {
  const long privilegeBefore = SystemtimePrivilegeAttributes();
  SYSTEMTIME now;
  GetLocalTime(&now);

  EXPECT_TRUE(sync::ApplyLocalTime(sync::PlatformClockApi(), ToRecord(now)));

  EXPECT_EQ(timeChanges, 1);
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

  EXPECT_FALSE(sync::ApplyLocalTime(sync::PlatformClockApi(), ToRecord(later)));

  EXPECT_EQ(timeChanges, 1);
  EXPECT_EQ(SystemtimePrivilegeAttributes(), privilegeBefore);
}

TEST_F(ClockSetterWin32, RefusesAZeroDateAndStillBroadcasts) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  rtl::SystemTime zeroDate = ToRecord(now);
  zeroDate.wYear = zeroDate.wMonth = zeroDate.wDay = 0;

  EXPECT_FALSE(sync::ApplyLocalTime(sync::PlatformClockApi(), zeroDate));

  EXPECT_EQ(timeChanges, 1);
}

}  // namespace

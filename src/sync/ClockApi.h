#pragma once
// The seam of the clock setter: exactly the Win32 time and token calls that
// ApplyLocalTime makes, plus the platform id read at program start. Portable
// types only; the Win32 backend (ClockApi_win32.cpp) maps them onto the real
// ones, and tests bind a fake that records each call and injects failures.

#include <cstddef>
#include <cstdint>

#include "rtl/SystemTime.h"

namespace timesync {

/// An opaque Win32 handle (HANDLE, HWND), as wide as a pointer.
using Handle = std::uintptr_t;

/// A locally unique identifier: the LUID layout.
struct Luid {
  std::uint32_t LowPart = 0;
  std::int32_t HighPart = 0;

  friend bool operator==(const Luid&, const Luid&) = default;
};

/// A TOKEN_PRIVILEGES record with room for exactly one entry.
struct TokenPrivileges {
  std::uint32_t PrivilegeCount = 0;
  Luid PrivilegeLuid;
  std::uint32_t Attributes = 0;

  friend bool operator==(const TokenPrivileges&, const TokenPrivileges&) = default;
};

static_assert(sizeof(Luid) == 8, "LUID layout");
static_assert(sizeof(TokenPrivileges) == 16, "TOKEN_PRIVILEGES with one entry");
static_assert(offsetof(TokenPrivileges, PrivilegeLuid) == 4, "TOKEN_PRIVILEGES layout");
static_assert(offsetof(TokenPrivileges, Attributes) == 12, "TOKEN_PRIVILEGES layout");

inline constexpr std::uint32_t kPlatformWin32Nt = 2;           // VER_PLATFORM_WIN32_NT
inline constexpr std::uint32_t kTokenAdjustPrivileges = 0x20;  // TOKEN_ADJUST_PRIVILEGES
inline constexpr std::uint32_t kTokenQuery = 0x08;             // TOKEN_QUERY
inline constexpr std::uint32_t kSePrivilegeEnabled = 2;        // SE_PRIVILEGE_ENABLED
inline constexpr char kSystemtimePrivilege[] = "SeSystemtimePrivilege";
inline constexpr std::uint32_t kWmTimeChange = 0x1E;  // WM_TIMECHANGE
/// What GetLastError gives after SetLocalTime when the account lacks the
/// right to set the clock (ERROR_PRIVILEGE_NOT_HELD).
inline constexpr std::uint32_t kErrorPrivilegeNotHeld = 1314;
/// Window handle -1, every bit set: all top-level windows (deliberately not
/// HWND_BROADCAST, 0xFFFF; Wine delivers both to every top-level window).
inline constexpr Handle kAllTopLevelWindows = ~Handle{0};

/// The calls, one to one with their Win32 namesakes. BOOL results are true
/// when non-zero. None of them raises.
class ClockApi {
 public:
  virtual ~ClockApi() = default;

  /// dwPlatformId from GetVersionExA at program start; 0 when it failed.
  virtual std::uint32_t PlatformId() noexcept = 0;
  virtual Handle GetCurrentProcess() noexcept = 0;
  virtual bool OpenProcessToken(Handle process, std::uint32_t desiredAccess,
                                Handle* token) noexcept = 0;
  virtual bool LookupPrivilegeValueA(const char* systemName, const char* name,
                                     Luid* luid) noexcept = 0;
  virtual bool AdjustTokenPrivileges(Handle token, bool disableAllPrivileges,
                                     const TokenPrivileges* newState, std::uint32_t bufferLength,
                                     TokenPrivileges* previousState,
                                     std::uint32_t* returnLength) noexcept = 0;
  virtual bool CloseHandle(Handle object) noexcept = 0;
  virtual bool SetLocalTime(const rtl::SystemTime* time) noexcept = 0;
  virtual std::intptr_t SendMessageA(Handle window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) noexcept = 0;
  /// The calling thread's last error, read right after a refused SetLocalTime.
  virtual std::uint32_t GetLastError() noexcept = 0;
  virtual void GetLocalTime(rtl::SystemTime* time) noexcept = 0;
  /// The performance counter and its ticks per second: a monotonic clock
  /// that no change of the wall clock moves.
  virtual bool QueryPerformanceCounter(std::int64_t* count) noexcept = 0;
  virtual bool QueryPerformanceFrequency(std::int64_t* frequency) noexcept = 0;
};

}  // namespace timesync

// The clock setter's seam bound to the real Win32 calls.

#include <windows.h>

#include <bit>
#include <cstddef>

#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"

namespace timesync {
namespace {

static_assert(sizeof(Handle) == sizeof(HANDLE) && sizeof(Handle) == sizeof(HWND));
static_assert(sizeof(Luid) == sizeof(LUID));
static_assert(offsetof(Luid, LowPart) == offsetof(LUID, LowPart));
static_assert(offsetof(Luid, HighPart) == offsetof(LUID, HighPart));
static_assert(sizeof(TokenPrivileges) == sizeof(TOKEN_PRIVILEGES));
static_assert(offsetof(TokenPrivileges, PrivilegeCount) ==
              offsetof(TOKEN_PRIVILEGES, PrivilegeCount));
static_assert(offsetof(TokenPrivileges, PrivilegeLuid) ==
              offsetof(TOKEN_PRIVILEGES, Privileges) + offsetof(LUID_AND_ATTRIBUTES, Luid));
static_assert(offsetof(TokenPrivileges, Attributes) ==
              offsetof(TOKEN_PRIVILEGES, Privileges) + offsetof(LUID_AND_ATTRIBUTES, Attributes));
static_assert(sizeof(rtl::SystemTime) == sizeof(SYSTEMTIME));
static_assert(kPlatformWin32Nt == VER_PLATFORM_WIN32_NT);
static_assert(kTokenAdjustPrivileges == TOKEN_ADJUST_PRIVILEGES && kTokenQuery == TOKEN_QUERY);
static_assert(kSePrivilegeEnabled == SE_PRIVILEGE_ENABLED);
static_assert(kWmTimeChange == WM_TIMECHANGE);
static_assert(kErrorPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD);

// GetVersionExA once; a function-local static, so that even a caller from
// another file's static initialiser gets the real value.
DWORD PlatformIdAtStart() {
  static const DWORD id = [] {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) ? info.dwPlatformId : 0;
  }();
  return id;
}

// Taken while the program starts: the family never changes as it runs.
[[maybe_unused]] const DWORD platformIdAtStart = PlatformIdAtStart();

HANDLE ToHandle(Handle h) {
  return reinterpret_cast<HANDLE>(h);
}

class Win32ClockApi final : public ClockApi {
 public:
  std::uint32_t PlatformId() noexcept override { return PlatformIdAtStart(); }

  Handle GetCurrentProcess() noexcept override {
    return reinterpret_cast<Handle>(::GetCurrentProcess());
  }

  bool OpenProcessToken(Handle process, std::uint32_t desiredAccess,
                        Handle* token) noexcept override {
    HANDLE h = nullptr;
    const BOOL ok = ::OpenProcessToken(ToHandle(process), desiredAccess, &h);
    *token = reinterpret_cast<Handle>(h);
    return ok != 0;
  }

  // The portable structs are copied to and from the real ones (same layout,
  // checked above) rather than cast, so no object is read through a foreign type.
  bool LookupPrivilegeValueA(const char* systemName, const char* name,
                             Luid* luid) noexcept override {
    LUID real = std::bit_cast<LUID>(*luid);
    const BOOL ok = ::LookupPrivilegeValueA(systemName, name, &real);
    *luid = std::bit_cast<Luid>(real);
    return ok != 0;
  }

  bool AdjustTokenPrivileges(Handle token, bool disableAllPrivileges,
                             const TokenPrivileges* newState, std::uint32_t bufferLength,
                             TokenPrivileges* previousState,
                             std::uint32_t* returnLength) noexcept override {
    TOKEN_PRIVILEGES in = std::bit_cast<TOKEN_PRIVILEGES>(*newState);
    TOKEN_PRIVILEGES out{};
    if (previousState != nullptr) out = std::bit_cast<TOKEN_PRIVILEGES>(*previousState);
    // Our buffers hold one entry: never let the API believe there is more room.
    const DWORD length = bufferLength < sizeof out ? bufferLength : sizeof out;
    DWORD written = 0;
    const BOOL ok = ::AdjustTokenPrivileges(ToHandle(token), disableAllPrivileges, &in, length,
                                            previousState != nullptr ? &out : nullptr, &written);
    if (previousState != nullptr) *previousState = std::bit_cast<TokenPrivileges>(out);
    if (returnLength != nullptr) *returnLength = written;
    return ok != 0;
  }

  bool CloseHandle(Handle object) noexcept override { return ::CloseHandle(ToHandle(object)) != 0; }

  bool SetLocalTime(const rtl::SystemTime* time) noexcept override {
    const SYSTEMTIME real = std::bit_cast<SYSTEMTIME>(*time);
    return ::SetLocalTime(&real) != 0;
  }

  std::intptr_t SendMessageA(Handle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) noexcept override {
    return ::SendMessageA(reinterpret_cast<HWND>(window), message, wParam, lParam);
  }

  std::uint32_t GetLastError() noexcept override { return ::GetLastError(); }

  void GetLocalTime(rtl::SystemTime* time) noexcept override {
    SYSTEMTIME real{};
    ::GetLocalTime(&real);
    *time = std::bit_cast<rtl::SystemTime>(real);
  }

  bool QueryPerformanceCounter(std::int64_t* count) noexcept override {
    LARGE_INTEGER value{};
    const BOOL ok = ::QueryPerformanceCounter(&value);
    *count = value.QuadPart;
    return ok != 0;
  }

  bool QueryPerformanceFrequency(std::int64_t* frequency) noexcept override {
    LARGE_INTEGER value{};
    const BOOL ok = ::QueryPerformanceFrequency(&value);
    *frequency = value.QuadPart;
    return ok != 0;
  }
};

}  // namespace

ClockApi& PlatformClockApi() {
  static Win32ClockApi api;
  return api;
}

}  // namespace timesync

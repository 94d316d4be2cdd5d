// The local clock as Windows reads it.

#include <windows.h>

#include "unattended/ChangeBound.h"

namespace unattended {
namespace {

static_assert(sizeof(rtl::SystemTime) == sizeof(SYSTEMTIME));

class Win32LocalClock final : public LocalClock {
 public:
  rtl::SystemTime Now() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return rtl::SystemTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                           now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
  }
};

}  // namespace

LocalClock& PlatformLocalClock() {
  static Win32LocalClock clock;
  return clock;
}

}  // namespace unattended

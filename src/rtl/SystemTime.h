#pragma once
// SYSTEMTIME, portably: the same eight unsigned 16-bit fields in the same
// order, so it can be handed to SetLocalTime as it is.

#include <cstdint>

namespace rtl {

struct SystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;  // 0 Sunday .. 6 Saturday
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;

  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

static_assert(sizeof(SystemTime) == 16, "SYSTEMTIME layout");

}  // namespace rtl

#pragma once
// A SYSTEMTIME's date and time as text, laid out by the locale settings.

#include <string>
#include <string_view>

#include "rtl/FormatSettings.h"
#include "rtl/SystemTime.h"

namespace rtl {

/// The date laid out by a Windows date format: d, dd (day), ddd, dddd (day
/// name), M, MM (month; m and mm too), MMM, MMMM (month name), y, yy (year in
/// two digits, without or with a leading zero), yyy and longer (the whole
/// year, at least four digits); "/" stands for the date separator, '...' for
/// its contents ('' for one quote); any other character stands as it is.
std::string FormatDate(const SystemTime& date, std::string_view format,
                       const FormatSettings& settings);

/// The date in the short date format of the settings.
std::string DateToText(const SystemTime& date, const FormatSettings& settings);

/// The time of day: hour, minute and second joined by the time separator, the
/// hour with two digits only when the settings ask for a leading zero; on the
/// 12-hour clock hour 0 shows as 12, hours 13 to 23 as 1 to 11, with the AM
/// designator (hours 0 to 11) or the PM one ahead or behind, set off by a blank.
std::string TimeToText(const SystemTime& time, const FormatSettings& settings);

}  // namespace rtl

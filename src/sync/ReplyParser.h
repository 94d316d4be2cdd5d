#pragma once
// Turns the web time server's reply into the local time to set.

#include <optional>
#include <string>
#include <string_view>

#include "rtl/SystemTime.h"

namespace timesync {

struct ReplyTime {
  double localTime = 0;      // OLE date: days since 1899-12-30 00:00
  rtl::SystemTime calendar;  // localTime as a SYSTEMTIME, for ApplyLocalTime
  std::string resultText;    // date text, one blank, time text (current locale settings)
};

/// The count's text exactly as the page has it: what lies between the first
/// facts::kCountStart of the reply and the next facts::kCountEnd (empty when
/// no kCountEnd follows), or nothing when the reply holds no kCountStart.
std::optional<std::string_view> FindCountText(std::string_view reply);

/// Cuts the count of milliseconds since 1970-01-01 UTC from between the first
/// facts::kCountStart of the reply and the next facts::kCountEnd (it cuts
/// no text when there is none), advances it by advanceMs (the time since
/// the server wrote it), shifts it by facts::ZoneHours(zoneIndex) hours plus
/// one when summerTime is set. Gives nothing when the reply holds no
/// facts::kCountStart. Raises rtl::EConvertError with
/// "'%s' is not a valid floating point value" when the cut text is no number,
/// and with "'%s' is not a valid date and time" when the instant lies beyond
/// what a SYSTEMTIME can hold (past year 65535 either way). An instant
/// before year 1 gives a SYSTEMTIME with zero date fields, which the clock setter
/// refuses, as it does years past 9999.
std::optional<ReplyTime> ParseReplyTime(std::string_view reply, int zoneIndex, bool summerTime,
                                        double advanceMs = 0);

/// The local time of an instant in milliseconds since 1970-01-01 UTC, shifted
/// as ParseReplyTime shifts the count; nothing when no SYSTEMTIME can hold it.
std::optional<ReplyTime> LocalTimeOfInstant(long double unixMs, int zoneIndex, bool summerTime);

}  // namespace timesync

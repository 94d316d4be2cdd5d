#include "sync/ReplyParser.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "facts/TimePageCount.h"
#include "facts/Zones.h"
#include "rtl/DateText.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "rtl/FloatRule.h"
#include "rtl/FormatSettings.h"

namespace timesync {

namespace {

[[noreturn]] void RaiseNotADate(const std::string& kept) {
  throw rtl::EConvertError(
      rtl::Format("'%s' is not a valid date and time", rtl::QuotedText(kept).c_str()));
}

}  // namespace

std::optional<std::string_view> FindCountText(std::string_view reply) {
  const std::size_t start = reply.find(facts::kCountStart);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = reply.substr(start + facts::kCountStart.size());
  const std::size_t end = rest.find(facts::kCountEnd);
  return end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
}

std::optional<ReplyTime> ParseReplyTime(std::string_view reply, int zoneIndex, bool summerTime,
                                        double advanceMs) {
  const std::optional<std::string_view> countText = FindCountText(reply);
  if (!countText) return std::nullopt;
  std::string kept(*countText);

  const rtl::FormatSettings& settings = rtl::CurrentFormatSettings();
  // The separator may be several bytes; the foreign one is one byte.
  const std::string& separator = settings.decimalSeparator;
  const char foreign = separator == "," ? '.' : ',';
  if (const std::size_t at = kept.find(foreign); at != std::string::npos)
    kept.replace(at, 1, separator);

  const long double count = rtl::StrToFloat(kept, separator);
  std::optional<ReplyTime> result = LocalTimeOfInstant(count + advanceMs, zoneIndex, summerTime);
  if (!result) RaiseNotADate(kept);
  return result;
}

std::optional<ReplyTime> LocalTimeOfInstant(long double unixMs, int zoneIndex, bool summerTime) {
  // The count may be anything the extended type holds; narrowing a value
  // beyond the double range would be undefined, so such counts stop here.
  const long double days = unixMs / rtl::kMsPerDay + rtl::kUnixEpochDateTime;
  if (!(std::fabs(days) <= DBL_MAX)) return std::nullopt;
  const double value = static_cast<double>(days);
  // A combo box index is -1..24; the 64-bit sum keeps any int from overflowing.
  const std::int64_t hours = std::int64_t{summerTime ? 1 : 0} + zoneIndex - facts::kZoneGmt0;
  const double localTime = value + static_cast<double>(hours) / 24;

  // Before year 1 the conversion gives zero date fields, and years past 9999
  // are kept as they come: the clock setter refuses both. Only a date that no
  // SYSTEMTIME can hold (beyond year 65535) stops here.
  const auto calendar = rtl::DateTimeToSystemTime(localTime);
  if (!calendar) return std::nullopt;

  const rtl::FormatSettings& settings = rtl::CurrentFormatSettings();
  ReplyTime result;
  result.localTime = localTime;
  result.calendar = *calendar;
  result.resultText =
      rtl::DateToText(*calendar, settings) + ' ' + rtl::TimeToText(*calendar, settings);
  return result;
}

}  // namespace timesync

#include "rtl/FormatSettings.h"

#include <optional>

#include "rtl/IntRule.h"
#include "rtl/Unicode.h"

namespace rtl {

namespace detail {
// The user's settings; one per platform (FormatSettings_win32.cpp / _posix.cpp).
FormatSettings ReadUserFormatSettings();
}  // namespace detail

namespace {

// 256 characters hold any locale string of interest; a longer one fails the
// call.
constexpr int kTextBufferSize = 256;

std::optional<std::string> QueryText(LocaleApi& locale, unsigned item) {
  char16_t buffer[kTextBufferSize] = {};
  const int written = locale.Query(item, buffer, kTextBufferSize);
  if (written <= 0 || written > kTextBufferSize) return std::nullopt;
  const std::u16string_view text(buffer, static_cast<std::size_t>(written - 1));
  return Utf16ToUtf8(text.substr(0, text.find(u'\0')));
}

void ReadText(LocaleApi& locale, unsigned item, std::string& value) {
  if (auto text = QueryText(locale, item)) value = *text;
}

// One UTF-16 unit and the zero: a character beyond U+FFFF takes two units and
// does not fit, like any longer text.
void ReadSeparator(LocaleApi& locale, unsigned item, std::string& value) {
  char16_t buffer[2] = {};
  if (locale.Query(item, buffer, 2) > 0 && buffer[0] != u'\0')
    value = Utf16ToUtf8(std::u16string_view(buffer, 1));
}

// Numeric items: missing or not a number both count as 0.
int ReadNumber(LocaleApi& locale, unsigned item) {
  const auto text = QueryText(locale, item);
  return text ? TryStrToInt(*text).value_or(0) : 0;
}

std::optional<FormatSettings>& Current() {
  static std::optional<FormatSettings> current;
  return current;
}

}  // namespace

FormatSettings ReadFormatSettings(LocaleApi& locale) {
  namespace item = locale_item;
  FormatSettings s;
  ReadSeparator(locale, item::kDecimal, s.decimalSeparator);
  ReadText(locale, item::kShortDate, s.shortDateFormat);
  ReadSeparator(locale, item::kDate, s.dateSeparator);
  ReadSeparator(locale, item::kTime, s.timeSeparator);
  s.hourLeadingZero = ReadNumber(locale, item::kHourZero) != 0;
  s.twelveHour = ReadNumber(locale, item::kTimeFormat) == 0;
  s.designatorAhead = ReadNumber(locale, item::kTimeMarkPosition) != 0;
  ReadText(locale, item::kAm, s.amDesignator);
  ReadText(locale, item::kPm, s.pmDesignator);
  for (unsigned m = 0; m < 12; ++m) {
    ReadText(locale, item::kMonthName1 + m, s.longMonthNames[m]);
    ReadText(locale, item::kShortMonthName1 + m, s.shortMonthNames[m]);
  }
  // The locale counts days from Monday; our arrays from Sunday.
  for (unsigned d = 0; d < 7; ++d) {
    const unsigned fromMonday = (d + 6) % 7;
    ReadText(locale, item::kDayName1 + fromMonday, s.longDayNames[d]);
    ReadText(locale, item::kShortDayName1 + fromMonday, s.shortDayNames[d]);
  }
  return s;
}

const FormatSettings& CurrentFormatSettings() {
  auto& current = Current();
  if (!current) current = detail::ReadUserFormatSettings();
  return *current;
}

void SetCurrentFormatSettings(const FormatSettings& settings) {
  Current() = settings;
}

void ReloadFormatSettings() {
  Current() = detail::ReadUserFormatSettings();
}

}  // namespace rtl

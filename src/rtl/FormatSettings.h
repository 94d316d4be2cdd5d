#pragma once
// The locale settings that the number, date and time texts follow, read from
// the user's default locale (GetLocaleInfoW) with a fallback for each one.
// Texts are UTF-8; a separator is one character, which may take more than
// one byte.

#include <array>
#include <string>

namespace rtl {

struct FormatSettings {
  std::string decimalSeparator = ".";
  std::string shortDateFormat = "m/d/yy";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  bool hourLeadingZero = false;  // the hour in two digits
  bool twelveHour = true;        // 12-hour clock with AM/PM designators
  bool designatorAhead = false;  // the designator ahead of the time, not behind it
  std::string amDesignator = "am";
  std::string pmDesignator = "pm";
  // Index 0 is January.
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Index 0 is Sunday, as in SystemTime::wDayOfWeek.
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

/// Locale item ids, with the values of the Win32 LOCALE_* constants.
namespace locale_item {
inline constexpr unsigned kDecimal = 0x0E;             // LOCALE_SDECIMAL
inline constexpr unsigned kDate = 0x1D;                // LOCALE_SDATE
inline constexpr unsigned kTime = 0x1E;                // LOCALE_STIME
inline constexpr unsigned kShortDate = 0x1F;           // LOCALE_SSHORTDATE
inline constexpr unsigned kTimeFormat = 0x23;          // LOCALE_ITIME
inline constexpr unsigned kHourZero = 0x25;            // LOCALE_ITLZERO
inline constexpr unsigned kAm = 0x28;                  // LOCALE_S1159
inline constexpr unsigned kPm = 0x29;                  // LOCALE_S2359
inline constexpr unsigned kDayName1 = 0x2A;            // LOCALE_SDAYNAME1 (Monday) .. +6 (Sunday)
inline constexpr unsigned kShortDayName1 = 0x31;       // LOCALE_SABBREVDAYNAME1 (Monday) .. +6
inline constexpr unsigned kMonthName1 = 0x38;          // LOCALE_SMONTHNAME1 .. +11
inline constexpr unsigned kShortMonthName1 = 0x44;     // LOCALE_SABBREVMONTHNAME1 .. +11
inline constexpr unsigned kTimeMarkPosition = 0x1005;  // LOCALE_ITIMEMARKPOSN
}  // namespace locale_item

/// The one locale call: GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, size).
class LocaleApi {
 public:
  virtual ~LocaleApi() = default;
  /// Writes the item's text in UTF-16 and its terminating zero into buffer
  /// of size units; gives the units written, zero included, or 0 on failure
  /// (a buffer too small for the whole text included).
  virtual int Query(unsigned item, char16_t* buffer, int size) = 0;
};

/// The settings the locale gives, each one the fallback where the call fails.
/// Separators are asked for with a buffer of one character and the zero: a
/// longer value fails and the fallback stands; so does an empty one.
FormatSettings ReadFormatSettings(LocaleApi& locale);

/// The settings in force: on Windows read from the user's default locale on
/// first use; elsewhere the fallback set until set otherwise.
const FormatSettings& CurrentFormatSettings();

/// Puts the given settings in force (tests, and whoever has settings at hand).
void SetCurrentFormatSettings(const FormatSettings& settings);

/// Re-reads the user's default locale (on WM_WININICHANGE); elsewhere puts the
/// fallback set back in force.
void ReloadFormatSettings();

}  // namespace rtl

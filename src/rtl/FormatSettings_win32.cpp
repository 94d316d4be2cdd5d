// The locale seam over GetLocaleInfoW with the user's default locale.
#include <windows.h>

#include "rtl/FormatSettings.h"

namespace rtl {

static_assert(locale_item::kDecimal == LOCALE_SDECIMAL);
static_assert(locale_item::kDate == LOCALE_SDATE);
static_assert(locale_item::kTime == LOCALE_STIME);
static_assert(locale_item::kShortDate == LOCALE_SSHORTDATE);
static_assert(locale_item::kTimeFormat == LOCALE_ITIME);
static_assert(locale_item::kHourZero == LOCALE_ITLZERO);
static_assert(locale_item::kAm == LOCALE_S1159);
static_assert(locale_item::kPm == LOCALE_S2359);
static_assert(locale_item::kDayName1 == LOCALE_SDAYNAME1);
static_assert(locale_item::kDayName1 + 6 == LOCALE_SDAYNAME7);
static_assert(locale_item::kShortDayName1 == LOCALE_SABBREVDAYNAME1);
static_assert(locale_item::kShortDayName1 + 6 == LOCALE_SABBREVDAYNAME7);
static_assert(locale_item::kMonthName1 == LOCALE_SMONTHNAME1);
static_assert(locale_item::kMonthName1 + 11 == LOCALE_SMONTHNAME12);
static_assert(locale_item::kShortMonthName1 == LOCALE_SABBREVMONTHNAME1);
static_assert(locale_item::kShortMonthName1 + 11 == LOCALE_SABBREVMONTHNAME12);
static_assert(locale_item::kTimeMarkPosition == LOCALE_ITIMEMARKPOSN);

namespace {

class UserLocale final : public LocaleApi {
 public:
  int Query(unsigned item, char16_t* buffer, int size) override {
    static_assert(sizeof(WCHAR) == sizeof(char16_t));
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, item, reinterpret_cast<WCHAR*>(buffer), size);
  }
};

}  // namespace

namespace detail {

FormatSettings ReadUserFormatSettings() {
  UserLocale locale;
  return ReadFormatSettings(locale);
}

}  // namespace detail

}  // namespace rtl

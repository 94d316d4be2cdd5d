#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "rtl/FormatSettings.h"

namespace {

namespace item = rtl::locale_item;

// Answers as GetLocaleInfoW does: the UTF-16 text and its zero, or 0 when
// the item is unknown or the buffer too small for it.
class FakeLocale final : public rtl::LocaleApi {
 public:
  std::map<unsigned, std::u16string> items;
  std::map<unsigned, int> sizeAsked;

  int Query(unsigned id, char16_t* buffer, int size) override {
    sizeAsked[id] = size;
    const auto found = items.find(id);
    if (found == items.end()) return 0;
    const int needed = static_cast<int>(found->second.size()) + 1;
    if (needed > size) return 0;
    std::copy_n(found->second.c_str(), needed, buffer);
    return needed;
  }
};

TEST(FormatSettings, NothingFromTheLocaleLeavesEveryFallback) {
  FakeLocale locale;
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read, rtl::FormatSettings{});
  EXPECT_EQ(read.decimalSeparator, ".");
  EXPECT_EQ(read.shortDateFormat, "m/d/yy");
  EXPECT_EQ(read.dateSeparator, "/");
  EXPECT_EQ(read.timeSeparator, ":");
  EXPECT_FALSE(read.hourLeadingZero);
  EXPECT_TRUE(read.twelveHour);
  EXPECT_FALSE(read.designatorAhead);
  EXPECT_EQ(read.amDesignator, "am");
  EXPECT_EQ(read.pmDesignator, "pm");
  EXPECT_EQ(read.longMonthNames[0], "January");
  EXPECT_EQ(read.shortDayNames[0], "Sun");
}

TEST(FormatSettings, TakesEveryItemTheLocaleGives) {
  FakeLocale locale;
  locale.items = {{item::kDecimal, u","},
                  {item::kShortDate, u"dd.MM.yyyy"},
                  {item::kDate, u"."},
                  {item::kTime, u"."},
                  {item::kHourZero, u"1"},
                  {item::kTimeFormat, u"1"},
                  {item::kTimeMarkPosition, u"1"},
                  {item::kAm, u"AM"},
                  {item::kPm, u""},
                  {item::kMonthName1 + 11, u"Dezember"},
                  {item::kShortMonthName1, u"J\u00e4n"},
                  {item::kDayName1 + 6, u"Sonntag"},
                  {item::kDayName1, u"Montag"},
                  {item::kShortDayName1 + 5, u"Sa"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read.decimalSeparator, ",");
  EXPECT_EQ(read.shortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(read.dateSeparator, ".");
  EXPECT_EQ(read.timeSeparator, ".");
  EXPECT_TRUE(read.hourLeadingZero);
  EXPECT_FALSE(read.twelveHour);
  EXPECT_TRUE(read.designatorAhead);
  EXPECT_EQ(read.amDesignator, "AM");
  EXPECT_EQ(read.pmDesignator, "");  // an empty text is a value of its own
  EXPECT_EQ(read.longMonthNames[11], "Dezember");
  EXPECT_EQ(read.shortMonthNames[0], "J\xc3\xa4n");  // UTF-8 of U+00E4
  EXPECT_EQ(read.longMonthNames[0], "January");
  // The locale counts days from Monday, the record from Sunday.
  EXPECT_EQ(read.longDayNames[0], "Sonntag");
  EXPECT_EQ(read.longDayNames[1], "Montag");
  EXPECT_EQ(read.shortDayNames[6], "Sa");
}

TEST(FormatSettings, SeparatorsAreOneCharacterOrTheFallback) {
  FakeLocale locale;
  locale.items = {{item::kDecimal, u". "},
                  {item::kDate, u"--"},
                  {item::kTime, u""},
                  {item::kShortDate, u"yyyy/MM/dd"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read.decimalSeparator, ".");
  EXPECT_EQ(read.dateSeparator, "/");
  EXPECT_EQ(read.timeSeparator, ":");
  EXPECT_EQ(read.shortDateFormat, "yyyy/MM/dd");
  EXPECT_EQ(locale.sizeAsked[item::kDecimal], 2);
  EXPECT_EQ(locale.sizeAsked[item::kDate], 2);
  EXPECT_EQ(locale.sizeAsked[item::kTime], 2);
  EXPECT_GT(locale.sizeAsked[item::kShortDate], 2);
}

TEST(FormatSettings, TextsBeyondAsciiArriveAsUtf8) {
  FakeLocale locale;
  locale.items = {{item::kAm, u"\u03c0.\u03bc."},  // Greek
                  {item::kPm, u"\u5348\u5f8c"},    // Japanese
                  {item::kShortDate, u"yyyy'\u5e74'M'\u6708'd'\u65e5'"},
                  {item::kDecimal, u"\u066b"},   // one character, two UTF-8 bytes
                  {item::kTime, u"\U0001D11E"},  // one character, two UTF-16 units
                  {item::kMonthName1, u"\U0001D11E"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read.amDesignator, "\xCF\x80.\xCE\xBC.");
  EXPECT_EQ(read.pmDesignator, "\xE5\x8D\x88\xE5\xBE\x8C");
  EXPECT_EQ(read.shortDateFormat, "yyyy'\xE5\xB9\xB4'M'\xE6\x9C\x88'd'\xE6\x97\xA5'");
  EXPECT_EQ(read.decimalSeparator, "\xD9\xAB");
  // The separator's buffer holds one UTF-16 unit: a character beyond U+FFFF
  // does not fit, so the fallback stands; a text keeps it whole.
  EXPECT_EQ(read.timeSeparator, ":");
  EXPECT_EQ(read.longMonthNames[0], "\xF0\x9D\x84\x9E");
}

TEST(FormatSettings, NumericItemsThatAreNoNumberCountAsZero) {
  FakeLocale locale;
  locale.items = {
      {item::kHourZero, u"yes"}, {item::kTimeFormat, u" 1"}, {item::kTimeMarkPosition, u"2"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_FALSE(read.hourLeadingZero);
  EXPECT_FALSE(read.twelveHour);  // leading blanks are allowed by the integer rule
  EXPECT_TRUE(read.designatorAhead);
}

TEST(FormatSettings, SettingsPutInForceAreTheCurrentOnes) {
  const rtl::FormatSettings saved = rtl::CurrentFormatSettings();
  rtl::FormatSettings changed;
  changed.decimalSeparator = ",";
  changed.shortDateFormat = "dd.MM.yyyy";
  rtl::SetCurrentFormatSettings(changed);
  EXPECT_EQ(rtl::CurrentFormatSettings(), changed);
  rtl::SetCurrentFormatSettings(saved);
  EXPECT_EQ(rtl::CurrentFormatSettings(), saved);
}

}  // namespace

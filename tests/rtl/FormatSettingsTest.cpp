#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "rtl/FormatSettings.h"

namespace {

namespace item = rtl::locale_item;

// Answers as GetLocaleInfoA does: the text and its zero, or 0 when the item
// is unknown or the buffer too small for it.
class FakeLocale final : public rtl::LocaleApi {
 public:
  std::map<unsigned, std::string> items;
  std::map<unsigned, int> sizeAsked;

  int Query(unsigned id, char* buffer, int size) override {
    sizeAsked[id] = size;
    const auto found = items.find(id);
    if (found == items.end()) return 0;
    const int needed = static_cast<int>(found->second.size()) + 1;
    if (needed > size) return 0;
    std::memcpy(buffer, found->second.c_str(), static_cast<std::size_t>(needed));
    return needed;
  }
};

TEST(FormatSettings, NothingFromTheLocaleLeavesEveryFallback) {
  FakeLocale locale;
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read, rtl::FormatSettings{});
  EXPECT_EQ(read.decimalSeparator, '.');
  EXPECT_EQ(read.shortDateFormat, "m/d/yy");
  EXPECT_EQ(read.dateSeparator, '/');
  EXPECT_EQ(read.timeSeparator, ':');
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
  locale.items = {{item::kDecimal, ","},
                  {item::kShortDate, "dd.MM.yyyy"},
                  {item::kDate, "."},
                  {item::kTime, "."},
                  {item::kHourZero, "1"},
                  {item::kTimeFormat, "1"},
                  {item::kTimeMarkPosition, "1"},
                  {item::kAm, "AM"},
                  {item::kPm, ""},
                  {item::kMonthName1 + 11, "Dezember"},
                  {item::kShortMonthName1, "J\xe4n"},
                  {item::kDayName1 + 6, "Sonntag"},
                  {item::kDayName1, "Montag"},
                  {item::kShortDayName1 + 5, "Sa"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read.decimalSeparator, ',');
  EXPECT_EQ(read.shortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(read.dateSeparator, '.');
  EXPECT_EQ(read.timeSeparator, '.');
  EXPECT_TRUE(read.hourLeadingZero);
  EXPECT_FALSE(read.twelveHour);
  EXPECT_TRUE(read.designatorAhead);
  EXPECT_EQ(read.amDesignator, "AM");
  EXPECT_EQ(read.pmDesignator, "");  // an empty text is a value of its own
  EXPECT_EQ(read.longMonthNames[11], "Dezember");
  EXPECT_EQ(read.shortMonthNames[0], "J\xe4n");
  EXPECT_EQ(read.longMonthNames[0], "January");
  // The locale counts days from Monday, the record from Sunday.
  EXPECT_EQ(read.longDayNames[0], "Sonntag");
  EXPECT_EQ(read.longDayNames[1], "Montag");
  EXPECT_EQ(read.shortDayNames[6], "Sa");
}

TEST(FormatSettings, SeparatorsAreOneCharacterOrTheFallback) {
  FakeLocale locale;
  locale.items = {{item::kDecimal, ". "},
                  {item::kDate, "--"},
                  {item::kTime, ""},
                  {item::kShortDate, "yyyy/MM/dd"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_EQ(read.decimalSeparator, '.');
  EXPECT_EQ(read.dateSeparator, '/');
  EXPECT_EQ(read.timeSeparator, ':');
  EXPECT_EQ(read.shortDateFormat, "yyyy/MM/dd");
  EXPECT_EQ(locale.sizeAsked[item::kDecimal], 2);
  EXPECT_EQ(locale.sizeAsked[item::kDate], 2);
  EXPECT_EQ(locale.sizeAsked[item::kTime], 2);
  EXPECT_GT(locale.sizeAsked[item::kShortDate], 2);
}

TEST(FormatSettings, NumericItemsThatAreNoNumberCountAsZero) {
  FakeLocale locale;
  locale.items = {
      {item::kHourZero, "yes"}, {item::kTimeFormat, " 1"}, {item::kTimeMarkPosition, "2"}};
  const rtl::FormatSettings read = rtl::ReadFormatSettings(locale);
  EXPECT_FALSE(read.hourLeadingZero);
  EXPECT_FALSE(read.twelveHour);  // leading blanks are allowed by the integer rule
  EXPECT_TRUE(read.designatorAhead);
}

TEST(FormatSettings, SettingsPutInForceAreTheCurrentOnes) {
  const rtl::FormatSettings saved = rtl::CurrentFormatSettings();
  rtl::FormatSettings changed;
  changed.decimalSeparator = ',';
  changed.shortDateFormat = "dd.MM.yyyy";
  rtl::SetCurrentFormatSettings(changed);
  EXPECT_EQ(rtl::CurrentFormatSettings(), changed);
  rtl::SetCurrentFormatSettings(saved);
  EXPECT_EQ(rtl::CurrentFormatSettings(), saved);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "rtl/Exception.h"
#include "rtl/FloatRule.h"

namespace {

using namespace std::string_literals;

struct FloatCase {
  std::string text;
  std::string separator;
  std::optional<long double> value;
};

TEST(FloatRule, FollowsTheGrammarAndNothingElse) {
  const FloatCase cases[] = {
      {"1734451234567", ".", 1734451234567.0L},
      {"  12  ", ".", 12.0L},
      {"+5", ".", 5.0L},
      {"-5", ".", -5.0L},
      {"1500.5", ".", 1500.5L},
      {"1500,5", ",", 1500.5L},
      {".5", ".", 0.5L},
      {"5.", ".", 5.0L},
      {".", ".", 0.0L},
      {"-.", ".", 0.0L},
      {"1e3", ".", 1000.0L},
      {"1E+3", ".", 1000.0L},
      {"25e-1", ".", 2.5L},
      {"1e", ".", 1.0L},  // an exponent without digits counts as 0
      {"1e-", ".", 1.0L},
      {"1.5e2 ", ".", 150.0L},
      {"0e999999999999", ".", 0.0L},
      {"1e-99999", ".", 0.0L},
      {"000000000000000000000000007", ".", 7.0L},
      {"12\0abc"s, ".", 12.0L},  // read up to the first zero byte
      {"", ".", std::nullopt},
      {"   ", ".", std::nullopt},
      {"+", ".", std::nullopt},
      {"-", ".", std::nullopt},
      {"e5", ".", std::nullopt},
      {"+ 1", ".", std::nullopt},
      {"--1", ".", std::nullopt},
      {"\t1", ".", std::nullopt},
      {"1\t", ".", std::nullopt},
      {"'1'", ".", std::nullopt},
      {"1a", ".", std::nullopt},
      {"1 2", ".", std::nullopt},
      {"1.2.3", ".", std::nullopt},
      {"1,5", ".", std::nullopt},
      {"1.5", ",", std::nullopt},
      {"1,734,451", ",", std::nullopt},
      {"1e5e", ".", std::nullopt},
      {"1e 5", ".", std::nullopt},
      {"0x10", ".", std::nullopt},
      {"inf", ".", std::nullopt},
      {"nan", ".", std::nullopt},
      {"\0"s
       "12",
       ".", std::nullopt},
      {"1e4933", ".", std::nullopt},  // beyond the extended range
      {"1" + std::string(5000, '0'), ".", std::nullopt},
      // A separator beyond ASCII (U+066B) is its UTF-8 bytes, all of them.
      {"1500\xD9\xAB"
       "5",
       "\xD9\xAB", 1500.5L},
      {"\xD9\xAB"
       "5",
       "\xD9\xAB", 0.5L},
      {"1500.5", "\xD9\xAB", std::nullopt},
      {"1500\xD9"
       "5",
       "\xD9\xAB", std::nullopt},
      {"1500\xD9\xAB"
       "5\xD9\xAB",
       "\xD9\xAB", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::TryStrToFloat(c.text, c.separator), c.value)
        << '"' << c.text << "\" with " << c.separator;
  }
}

TEST(FloatRule, KeepsPrecisionOfLongDigitStrings) {
  // Near the top of the extended range the scaling is close, not exact.
  const auto top = rtl::TryStrToFloat("1.1e4932", ".");
  ASSERT_TRUE(top);
  EXPECT_NEAR(static_cast<double>(*top / 1.1e4932L), 1.0, 1e-15);
  // 19 significant digits fit the 64-bit significand exactly.
  EXPECT_EQ(rtl::TryStrToFloat("9223372036854775807", "."), 9223372036854775807.0L);
  EXPECT_EQ(rtl::TryStrToFloat("0.000000000000000000001", "."), 1e-21L);
  const auto longer = rtl::TryStrToFloat("123456789012345678901234567890", ".");
  ASSERT_TRUE(longer);
  EXPECT_NEAR(static_cast<double>(*longer / 1.2345678901234567890123456789e29L), 1.0, 1e-17);
}

TEST(FloatRule, StrToFloatNamesTheTextInItsError) {
  EXPECT_EQ(rtl::StrToFloat("2,5", ","), 2.5L);
  const struct {
    std::string text;
    const char* message;
  } errors[] = {
      {"abc", "'abc' is not a valid floating point value"},
      {"", "'' is not a valid floating point value"},
      {"1,734.451", "'1,734.451' is not a valid floating point value"},
  };
  for (const auto& e : errors) {
    try {
      rtl::StrToFloat(e.text, ",");
      ADD_FAILURE() << "no error for " << e.text;
    } catch (const rtl::EConvertError& error) {
      EXPECT_EQ(error.Message(), e.message);
    }
  }
}

}  // namespace

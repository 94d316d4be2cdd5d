#include <gtest/gtest.h>

#include "rtl/Exception.h"
#include "rtl/IntRule.h"

namespace {

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(IntRule, AcceptsDecimalAndHexFormsAndRefusesTheRest) {
  const IntCase cases[] = {
      {"3128", 3128},
      {"007", 7},
      {"  -8", -8},
      {"+42", 42},
      {" 100", 100},
      {"100 ", std::nullopt},
      {"$C38", 3128},
      {"0x0C", 12},
      {"0X0c", 12},
      {"x1f", 31},
      {"X1F", 31},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", std::nullopt},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-$1", std::nullopt},
      {"\t5", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"true", std::nullopt},
      {"$G", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::TryStrToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(IntRule, StrToIntNamesTheTextInItsError) {
  EXPECT_EQ(rtl::StrToInt("70000"), 70000);
  try {
    rtl::StrToInt("abc");
    FAIL() << "no error raised";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  try {
    rtl::StrToInt("");
    FAIL() << "no error raised";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'' is not a valid integer value");
  }
}

TEST(IntRule, DecimalTextRoundTrips) {
  for (std::int32_t v : {0, 198, -8, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(rtl::StrToInt(rtl::IntToStr(v)), v);
  }
  EXPECT_EQ(rtl::IntToStr(-8), "-8");
}

}  // namespace

// A quoted text is cut after 64 characters, never inside one: 64 Cyrillic
// letters are 128 bytes, and the box must end in whole letters and "...".
TEST(IntRule, ErrorQuotesTheFirst64CharactersWhole) {
  std::string letters;
  for (int i = 0; i < 70; ++i) letters += "\xD0\x96";  // Ж
  try {
    rtl::StrToInt(letters);
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + letters.substr(0, 128) + "...' is not a valid integer value");
  }
  const std::string ascii(65, 'x');
  try {
    rtl::StrToInt(ascii);
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + ascii.substr(0, 64) + "...' is not a valid integer value");
  }
  try {
    rtl::StrToInt(ascii.substr(0, 64));
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + ascii.substr(0, 64) + "' is not a valid integer value");
  }
}

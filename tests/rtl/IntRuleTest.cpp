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

// The message of the error StrToInt raises for the text, or "no error".
std::string StrToIntError(const std::string& text) {
  try {
    rtl::StrToInt(text);
  } catch (const rtl::EConvertError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(IntRule, StrToIntNamesTheTextInItsError) {
  EXPECT_EQ(rtl::StrToInt("70000"), 70000);
  EXPECT_EQ(StrToIntError("abc"), "'abc' is not a valid integer value");
  EXPECT_EQ(StrToIntError(""), "'' is not a valid integer value");
}

// A quoted text is cut after 64 characters, never inside one: 64 Cyrillic
// letters are 128 bytes, and the box must end in whole letters and "...".
TEST(IntRule, ErrorQuotesTheFirst64CharactersWhole) {
  std::string letters;
  for (int i = 0; i < 70; ++i) letters += "\xD0\x96";  // Ж
  EXPECT_EQ(StrToIntError(letters),
            "'" + letters.substr(0, 128) + "...' is not a valid integer value");
  const std::string ascii(65, 'x');
  EXPECT_EQ(StrToIntError(ascii), "'" + ascii.substr(0, 64) + "...' is not a valid integer value");
  EXPECT_EQ(StrToIntError(ascii.substr(0, 64)),
            "'" + ascii.substr(0, 64) + "' is not a valid integer value");
}

TEST(IntRule, DecimalTextRoundTrips) {
  for (std::int32_t v : {0, 198, -8, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(rtl::StrToInt(rtl::IntToStr(v)), v);
  }
  EXPECT_EQ(rtl::IntToStr(-8), "-8");
}

}  // namespace

// The UTF-8 / UTF-16 conversions against the platform's own converters
// (glibc's iconv natively, the code page 65001 calls of Windows under Wine)
// over every Unicode scalar value, and the invalid input the Unicode standard
// gives the replacement rules for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// Every scalar value: U+0000..U+10FFFF without the surrogates.
std::u32string AllScalarValues() {
  std::u32string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += c;
  return all;
}

struct Encoded {
  std::string utf8;
  std::u16string utf16;
};

#ifdef _WIN32
Encoded PlatformEncode(const std::u32string& text) {
  Encoded out;
  // Windows has no UTF-32 converter of its own: the UTF-16 form is made by
  // the definition of surrogate pairs, the UTF-8 one by Windows.
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.utf16 += static_cast<char16_t>(c);
    } else {
      out.utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out.utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(out.utf16.data());
  const int units = static_cast<int>(out.utf16.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  out.utf8.resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide, units, out.utf8.data(), bytes, nullptr, nullptr);
  return out;
}
#else
std::string Iconv(const char* to, const std::u32string& text) {
  iconv_t cd = iconv_open(to, "UTF-32LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 4);
  std::string out(text.size() * 4 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

Encoded PlatformEncode(const std::u32string& text) {
  Encoded out;
  out.utf8 = Iconv("UTF-8", text);
  const std::string utf16 = Iconv("UTF-16LE", text);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
    out.utf16 += static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                       (static_cast<unsigned char>(utf16[i + 1]) << 8));
  return out;
}
#endif

TEST(Unicode, EveryScalarValueConvertsAsThePlatformConvertsIt) {
  const Encoded platform = PlatformEncode(AllScalarValues());
  ASSERT_GT(platform.utf8.size(), 4'000'000u);  // the oracle converted it all
  EXPECT_TRUE(rtl::Utf8ToUtf16(platform.utf8) == platform.utf16);
  EXPECT_TRUE(rtl::Utf16ToUtf8(platform.utf16) == platform.utf8);
}

TEST(Unicode, InvalidUtf8GivesOneReplacementPerMaximalPart) {
  const std::u16string r = u"\uFFFD";
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      // The example of the Unicode standard (chapter 3, U+FFFD substitution).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a" + r + r + r + u"b" + r + u"c" + r + r + u"d"},
      {"\x80", r},                          // a stray continuation byte
      {"a\xC0\x80z", u"a" + r + r + u"z"},  // overlong NUL
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},                  // no lead byte at all
      {"\xE2\x82", r},                      // cut at the end
      {"\xF0\x9F\x98"
       "A",
       r + u"A"},                                            // cut before a letter
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // zero kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_TRUE(rtl::Utf8ToUtf16(c.in) == c.out);
  }
}

TEST(Unicode, UnpairedSurrogatesBecomeTheReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(rtl::Utf16ToUtf8(u"\xD800"), r);
  EXPECT_EQ(rtl::Utf16ToUtf8(u"\xDC00"
                             u"a"),
            r + "a");
  EXPECT_EQ(rtl::Utf16ToUtf8(u"\xD800\xD800\xDC00"), r + "\xF0\x90\x80\x80");
  EXPECT_EQ(rtl::Utf16ToUtf8(u"a\xDBFF"), "a" + r);
}

TEST(Unicode, LiteralsKeepTheirUtf8Bytes) {
  EXPECT_EQ(std::string(rtl::Utf8(u8"Ёё")), "\xD0\x81\xD1\x91");
  EXPECT_EQ(rtl::Utf8(u8"Готово!").str(), "\xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE!");
  EXPECT_EQ(std::string(rtl::Utf8(u8"Get && Set")), "Get && Set");
  EXPECT_EQ(std::string(rtl::Utf8(u8"")), "");
}

}  // namespace

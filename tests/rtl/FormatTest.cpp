// rtl::Format against the C library's own snprintf: glibc natively, MinGW's
// C99 printf in the Win32 test build. The program's exe links neither.

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "rtl/Exception.h"

namespace {

using SignedSize = std::make_signed_t<std::size_t>;

__attribute__((format(ZELVANE_PRINTF, 1, 2))) std::string Snprintf(const char* format, ...) {
  char text[256];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Both formatters over the same arguments, the call's text as the case's name.
#define EXPECT_AS_SNPRINTF(...) \
  EXPECT_EQ(rtl::Format(__VA_ARGS__), Snprintf(__VA_ARGS__)) << #__VA_ARGS__

TEST(Format, AgreesWithTheCLibrary) {
  // The program's own messages.
  EXPECT_AS_SNPRINTF("'%s' is not a valid integer value", "12x");
  EXPECT_AS_SNPRINTF("Error %d while receiving data: %s", 10054, "Connection reset by peer.");
  EXPECT_AS_SNPRINTF("No complete reply within %u seconds", 30u);
  EXPECT_AS_SNPRINTF("%d.%d.%d.%d", 127, 0, 0, 1);
  EXPECT_AS_SNPRINTF("%04u-%02u-%02u %02u:%02u:%02u.%03u", 2024u, 12u, 17u, 16u, 0u, 34u, 7u);
  EXPECT_AS_SNPRINTF("%s%lld", "+", 200LL);
  // The ends of each type, signs and zero.
  EXPECT_AS_SNPRINTF("%d %d %d %d", INT_MIN, -1, 0, INT_MAX);
  EXPECT_AS_SNPRINTF("%u %u", 0u, UINT_MAX);
  EXPECT_AS_SNPRINTF("%ld %lu", LONG_MIN, ULONG_MAX);
  EXPECT_AS_SNPRINTF("%lld %lld %llu", LLONG_MIN, LLONG_MAX, ULLONG_MAX);
  // std::size_t and its signed kind (32 bits in the exe, 64 natively), as in
  // libstdc++'s messages of an index out of range.
  EXPECT_AS_SNPRINTF("%s: __pos (which is %zu) > this->size() (which is %zu)",
                     "basic_string::substr", std::size_t{5}, std::size_t{3});
  EXPECT_AS_SNPRINTF("%zu %zx %#zx [%08zu] %zd %zd", SIZE_MAX, SIZE_MAX, std::size_t{255},
                     std::size_t{42}, SignedSize{-7}, SignedSize{PTRDIFF_MIN});
  // Widths: zeros after the sign, blanks before it, a number wider than its
  // field kept whole, texts padded on the left.
  EXPECT_AS_SNPRINTF("[%05d] [%5d] [%02u] [%03u] [%2d]", -42, -42, 0u, 12345u, 123);
  EXPECT_AS_SNPRINTF("[%010lld] [%20llu]", LLONG_MIN, 7ULL);
  EXPECT_AS_SNPRINTF("[%6s] [%2s] [%s]", "abc", "abcdef", "");
  // Hexadecimal, with "0x" only before a number other than zero.
  EXPECT_AS_SNPRINTF("%x %x %#x %#x %llx", 0u, UINT_MAX, 0x28u, 0u, ULLONG_MAX);
  EXPECT_AS_SNPRINTF("[%#06x] [%#6x] [%08lx]", 0xabu, 0xabu, 0x1234ul);
  // Text around and between, UTF-8 bytes as they are, the percent sign.
  EXPECT_AS_SNPRINTF("100%% of %s, %d%%", "\xD0\x9F\xD1\x80\xD0\xBE", 5);
  EXPECT_AS_SNPRINTF("no directive at all");
}

// Its argument's type is unknown, so no later argument can be read safely:
// from there on the format stands as it is.
TEST(Format, StopsAtADirectiveItDoesNotKnow) {
  EXPECT_EQ(rtl::Format("%d [%c] [%s] %d", 1, 'c', "next", 2), "1 [%c] [%s] %d");
  EXPECT_EQ(rtl::Format("%s %.2s", "a", "bcd"), "a %.2s");
}

}  // namespace

#include <gtest/gtest.h>

#include "rtl/Cp1251.h"

namespace {

TEST(Cp1251, CyrillicLettersBecomeTheirCodePageBytes) {
  const std::string done = rtl::CP1251(u8"Готово!");
  EXPECT_EQ(done, "\xc3\xee\xf2\xee\xe2\xee!");
  // Ё and ё sit outside the contiguous block.
  EXPECT_EQ(std::string(rtl::CP1251(u8"Ёё")), "\xa8\xb8");
  EXPECT_EQ(std::string(rtl::CP1251(u8"идёт")), "\xe8\xe4\xb8\xf2");
  EXPECT_EQ(std::string(rtl::CP1251(u8"Get && Set")), "Get && Set");
}

}  // namespace

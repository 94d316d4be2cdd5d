#include <gtest/gtest.h>

#include <cstdint>

#include "rtl/SystemTime.h"
#include "unattended/ChangeGuard.h"

namespace {

rtl::SystemTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  return rtl::SystemTime{
      static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), 0,
      static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(h),  static_cast<std::uint16_t>(mi),
      static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(ms)};
}

TEST(ChangeGuard, ChangesUpToTheBoundEitherWayPass) {
  struct Row {
    std::int64_t changeMs;
    std::int64_t maxSeconds;
    bool within;
  };
  const Row rows[] = {
      {0, 54000, true},
      {54'000'000, 54000, true},  // exactly 15 hours
      {54'000'001, 54000, false},
      {-54'000'000, 54000, true},
      {-54'000'001, 54000, false},
      {86'400'000, 54000, false},  // a day
      {500, 1, true},
      {1'001, 1, false},
      {86'400'000LL * 3650, 0, true},  // 0: no bound
      {-86'400'000LL * 3650, 0, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(unattended::WithinBound(r.changeMs, r.maxSeconds), r.within)
        << r.changeMs << " ms against " << r.maxSeconds << " s";
  }
}

TEST(ChangeGuard, GuardKeepsWhatItWasAsked) {
  unattended::ChangeGuard guard(54000);
  EXPECT_FALSE(guard.NewTime());

  EXPECT_FALSE(guard.Allow(At(2024, 12, 17, 16, 0, 0, 0), At(2024, 12, 18, 16, 0, 0, 0)));
  EXPECT_TRUE(guard.Refused());
  EXPECT_EQ(guard.OldTime(), At(2024, 12, 17, 16, 0, 0, 0));
  EXPECT_EQ(guard.NewTime(), At(2024, 12, 18, 16, 0, 0, 0));
  EXPECT_EQ(guard.ChangeMs(), 86'400'000);

  // 15 hours back
  EXPECT_TRUE(guard.Allow(At(2024, 12, 17, 16, 0, 0, 0), At(2024, 12, 17, 1, 0, 0, 0)));
  EXPECT_FALSE(guard.Refused());
  EXPECT_EQ(guard.ChangeMs(), -54'000'000);
}

}  // namespace

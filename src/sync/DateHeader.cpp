#include "sync/DateHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rtl/DateTime.h"

namespace timesync {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text from left to right; every step either takes what it wants
// or fails, and a failed reader stays failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool Literal(std::string_view word) {
    if (!ok_ || rest_.substr(0, word.size()) != word) return ok_ = false;
    rest_.remove_prefix(word.size());
    return true;
  }
  // The index of the name the text goes on with (names compared in full, in
  // their case); -1 when none.
  template <std::size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (ok_ && rest_.substr(0, names[i].size()) == names[i]) {
        rest_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }
  int Digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ok_ || rest_.empty() || rest_[0] < '0' || rest_[0] > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (rest_[0] - '0');
      rest_.remove_prefix(1);
    }
    return value;
  }
  bool AtEnd() const { return ok_ && rest_.empty(); }
  bool Peek(char c) const { return ok_ && !rest_.empty() && rest_[0] == c; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

struct Fields {
  int dayName = -1;  // 0 for Sunday
  int day = 0;
  int month = -1;  // 0 for January
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

void TimeOfDay(Reader& r, Fields& f) {
  f.hour = r.Digits(2);
  r.Literal(":");
  f.minute = r.Digits(2);
  r.Literal(":");
  f.second = r.Digits(2);
}

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
bool ImfFixdate(std::string_view text, Fields& f) {
  Reader r(text);
  f.dayName = r.Name(kDayNames);
  r.Literal(", ");
  f.day = r.Digits(2);
  r.Literal(" ");
  f.month = r.Name(kMonthNames);
  r.Literal(" ");
  f.year = r.Digits(4);
  r.Literal(" ");
  TimeOfDay(r, f);
  r.Literal(" GMT");
  return r.AtEnd();
}

// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; the year comes back as its two digits.
bool Rfc850Date(std::string_view text, Fields& f) {
  Reader r(text);
  f.dayName = r.Name(kLongDayNames);
  r.Literal(", ");
  f.day = r.Digits(2);
  r.Literal("-");
  f.month = r.Name(kMonthNames);
  r.Literal("-");
  f.year = r.Digits(2);
  r.Literal(" ");
  TimeOfDay(r, f);
  r.Literal(" GMT");
  return r.AtEnd();
}

// asctime: "Sun Nov  6 08:49:37 1994" (a day below 10 after a blank, or in
// two digits).
bool AsctimeDate(std::string_view text, Fields& f) {
  Reader r(text);
  f.dayName = r.Name(kDayNames);
  r.Literal(" ");
  f.month = r.Name(kMonthNames);
  r.Literal(" ");
  if (r.Peek(' ')) {
    r.Literal(" ");
    f.day = r.Digits(1);
  } else {
    f.day = r.Digits(2);
  }
  r.Literal(" ");
  TimeOfDay(r, f);
  r.Literal(" ");
  f.year = r.Digits(4);
  return r.AtEnd();
}

int DaysInMonth(int year, int month) {  // month 1..12
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The instant of the fields, checked: the day within its month, the time
// within its day, the day name the date's.
std::optional<std::int64_t> InstantOf(const Fields& f) {
  const int month = f.month + 1;
  if (f.year < 1) return std::nullopt;
  if (f.day < 1 || f.day > DaysInMonth(f.year, month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const std::int64_t dayNumber =
      rtl::DayNumberFromCivil(f.year, static_cast<unsigned>(month), static_cast<unsigned>(f.day));
  // Day 1 (0001-01-01) was a Monday.
  if (dayNumber % 7 != f.dayName) return std::nullopt;
  constexpr std::int64_t kUnixEpochDay = rtl::DayNumberFromCivil(1970, 1, 1);
  return (dayNumber - kUnixEpochDay) * 86'400 + std::int64_t{f.hour} * 3600 +
         std::int64_t{f.minute} * 60 + f.second;
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text, int referenceYear) {
  Fields f;
  if (ImfFixdate(text, f) || AsctimeDate(text, (f = Fields{}))) return InstantOf(f);
  f = Fields{};
  if (!Rfc850Date(text, f)) return std::nullopt;
  // The latest year ending in those digits that is at most 50 years ahead.
  const int latest = referenceYear + 50;
  f.year = latest - ((latest - f.year) % 100 + 100) % 100;
  return InstantOf(f);
}

bool IsServersOwnStatus(int status) {
  return (status >= 200 && status <= 399) || status == 404 || status == 405;
}

std::optional<std::int64_t> DateSample(int status, std::optional<std::string_view> date,
                                       std::optional<std::string_view> age, int referenceYear) {
  if (!IsServersOwnStatus(status) || !date) return std::nullopt;
  // A cache's copy carries the origin's Date of when it was stored. Age is
  // delta-seconds; anything but zeros is a copy (or a header not to trust).
  if (age && (age->empty() || age->find_first_not_of('0') != std::string_view::npos)) {
    return std::nullopt;
  }
  return ParseHttpDate(*date, referenceYear);
}

}  // namespace timesync

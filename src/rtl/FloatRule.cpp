#include "rtl/FloatRule.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "rtl/Exception.h"

namespace rtl {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the count is read into the x87 80-bit extended type");

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Powers of ten up to 10^27 are exact in a 64-bit significand (5^27 < 2^64),
// so a mantissa of up to 19 digits scaled by one of them is rounded once.
constexpr int kExactPowers = 27;

long double PowerOfTen(int n) {
  long double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

long double Scale(long double mantissa, std::int64_t exponent) {
  static const long double kChunk = PowerOfTen(kExactPowers);
  if (exponent >= 0) {
    while (exponent > kExactPowers && std::isfinite(mantissa)) {
      mantissa *= kChunk;
      exponent -= kExactPowers;
    }
    return mantissa * PowerOfTen(static_cast<int>(exponent));
  }
  while (exponent < -kExactPowers && mantissa != 0) {
    mantissa /= kChunk;
    exponent += kExactPowers;
  }
  return mantissa / PowerOfTen(static_cast<int>(-exponent));
}

// The exponent part at text[i] ("E" or "e", a sign, digits; the digits may be
// none), 0 where there is none; moves i past it.
std::int64_t ReadExponent(std::string_view text, std::size_t& i) {
  const std::size_t n = text.size();
  if (i >= n || (text[i] != 'E' && text[i] != 'e')) return 0;
  ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Far beyond any finite or non-zero result; keeps the sum from overflowing.
  constexpr std::int64_t kExponentCap = 100'000;
  std::int64_t e = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    if (e < kExponentCap) e = e * 10 + (text[i] - '0');
  }
  return negative ? -e : e;
}

}  // namespace

std::optional<long double> TryStrToFloat(std::string_view text, std::string_view decimalSeparator) {
  if (const auto zero = text.find('\0'); zero != std::string_view::npos)
    text = text.substr(0, zero);
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The first 19 significant digits are kept exactly; later ones only move
  // the exponent (a relative error below 1e-18).
  constexpr std::uint64_t kKeepLimit = 1'000'000'000'000'000'000ULL;
  std::uint64_t mantissa = 0;
  std::int64_t exponent = 0;
  bool body = false;  // a digit or the separator seen
  auto takeDigit = [&](char c, bool fraction) {
    if (mantissa < kKeepLimit) {
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      if (fraction) --exponent;
    } else if (!fraction) {
      ++exponent;
    }
  };
  for (; i < n && IsDigit(text[i]); ++i, body = true) takeDigit(text[i], false);
  if (!decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
    body = true;
    for (i += decimalSeparator.size(); i < n && IsDigit(text[i]); ++i) takeDigit(text[i], true);
  }
  if (!body) return std::nullopt;

  exponent += ReadExponent(text, i);
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;

  long double value = mantissa == 0 ? 0.0L : Scale(static_cast<long double>(mantissa), exponent);
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

long double StrToFloat(std::string_view text, std::string_view decimalSeparator) {
  if (auto value = TryStrToFloat(text, decimalSeparator)) return *value;
  throw EConvertError(Format("'%s' is not a valid floating point value", QuotedText(text).c_str()));
}

}  // namespace rtl

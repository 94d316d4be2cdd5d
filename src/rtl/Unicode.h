#pragma once
// Texts inside the program are UTF-8 in std::string. The Win32 wide calls take
// and give UTF-16; the conversions between the two forms live here, so that
// every boundary (windows, locale, system messages, registry) uses the same
// rules. Sources are UTF-8 too: Utf8(u8"...") makes a program text of a
// literal, whatever the compiler's execution character set.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

namespace detail {

template <std::size_t N>
struct Utf8Text {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  constexpr operator std::string_view() const { return std::string_view(bytes.data(), size); }
  operator std::string() const { return std::string(bytes.data(), size); }
  std::string str() const { return std::string(bytes.data(), size); }
};

}  // namespace detail

/// The bytes of a UTF-8 literal as a program text.
template <std::size_t N>
consteval detail::Utf8Text<N> Utf8(const char8_t (&utf8)[N]) {
  detail::Utf8Text<N> out;
  for (std::size_t i = 0; i + 1 < N; ++i) out.bytes[out.size++] = static_cast<char>(utf8[i]);
  return out;
}

/// UTF-8 to UTF-16. Zero bytes are kept. A byte sequence that is no UTF-8
/// (a stray continuation byte, a cut or overlong sequence, an encoded
/// surrogate, a value above U+10FFFF) gives one U+FFFD for each maximal
/// invalid part, as the Unicode standard recommends.
std::u16string Utf8ToUtf16(std::string_view text);

/// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace rtl

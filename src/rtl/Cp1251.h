#pragma once
// The program's texts are single-byte strings in Windows code page 1251.
// Sources are UTF-8; CP1251 turns a UTF-8 literal into its CP1251 bytes at
// compile time, so the Russian texts stay readable where they are written.

#include <array>
#include <cstddef>
#include <string>

namespace rtl {

namespace detail {

// Code page 1251 for U+0400..U+045F; 0 marks a character it lacks.
inline constexpr unsigned char kCyrillic[0x60] = {
    0x00, 0xA8, 0x80, 0x81, 0xAA, 0xBD, 0xB2, 0xAF, 0xA3, 0x8A, 0x8C, 0x8E, 0x8D, 0x00, 0xA1, 0x8F,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0x00, 0xB8, 0x90, 0x83, 0xBA, 0xBE, 0xB3, 0xBF, 0xBC, 0x9A, 0x9C, 0x9E, 0x9D, 0x00, 0xA2, 0x9F,
};

template <std::size_t N>
struct Cp1251Text {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  constexpr operator std::string() const { return std::string(bytes.data(), size); }
  std::string str() const { return std::string(bytes.data(), size); }
};

}  // namespace detail

/// CP1251 bytes of a UTF-8 literal made of ASCII and Cyrillic letters only;
/// any other character fails to compile.
template <std::size_t N>
consteval detail::Cp1251Text<N> CP1251(const char8_t (&utf8)[N]) {
  detail::Cp1251Text<N> out;
  for (std::size_t i = 0; i + 1 < N;) {
    const unsigned c = utf8[i];
    if (c < 0x80) {
      out.bytes[out.size++] = static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 2 < N) {
      const unsigned code = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      if (code < 0x400 || code >= 0x460 || detail::kCyrillic[code - 0x400] == 0)
        throw "character not in code page 1251";
      out.bytes[out.size++] = static_cast<char>(detail::kCyrillic[code - 0x400]);
      i += 2;
    } else {
      throw "character not in code page 1251";
    }
  }
  return out;
}

}  // namespace rtl

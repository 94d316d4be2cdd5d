#include "rtl/Exception.h"

#include <cstdarg>
#include <cstdio>

namespace rtl {

std::string QuotedText(std::string_view text) {
  // 64 characters: UTF-8 continuation bytes (10xxxxxx) do not start one, so
  // the cut never splits a character.
  constexpr std::size_t kQuoteLength = 64;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kQuoteLength) return std::string(text.substr(0, i)) + "...";
  }
  return std::string(text);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace rtl

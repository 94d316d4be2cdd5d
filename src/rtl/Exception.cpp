#include "rtl/Exception.h"

#include <cstdarg>
#include <cstddef>
#include <type_traits>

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

namespace {

// One directive after its "%": flags, width, length and conversion.
struct Directive {
  bool alternate = false;  // "#": "0x" before a hexadecimal number other than 0
  bool zeroPad = false;
  std::size_t width = 0;
  int longs = 0;       // "l" 1, "ll" 2
  bool sizeT = false;  // "z": a std::size_t (or its signed kind for "%zd")
  char conversion = 0;
  std::size_t size = 0;  // characters after the "%"
};

Directive ReadDirective(const char* at) {
  Directive d;
  const char* p = at;
  for (;; ++p) {
    if (*p == '#') {
      d.alternate = true;
    } else if (*p == '0') {
      d.zeroPad = true;
    } else {
      break;
    }
  }
  while (*p >= '0' && *p <= '9') d.width = d.width * 10 + static_cast<std::size_t>(*p++ - '0');
  if (*p == 'z') {
    d.sizeT = true;
    ++p;
  }
  while (!d.sizeT && *p == 'l' && d.longs < 2) {
    ++d.longs;
    ++p;
  }
  if (*p != '\0') d.conversion = *p++;
  d.size = static_cast<std::size_t>(p - at);
  return d;
}

void Pad(std::string& out, std::size_t length, const Directive& d, char fill) {
  if (d.width > length) out.append(d.width - length, fill);
}

void AppendNumber(std::string& out, bool negative, unsigned long long magnitude,
                  const Directive& d) {
  const unsigned base = d.conversion == 'x' ? 16 : 10;
  const std::string_view prefix = negative                                      ? "-"
                                  : base == 16 && d.alternate && magnitude != 0 ? "0x"
                                                                                : "";
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = "0123456789abcdef"[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  const std::size_t length = count + prefix.size();
  if (!d.zeroPad) Pad(out, length, d, ' ');
  out += prefix;
  if (d.zeroPad) Pad(out, length, d, '0');
  while (count > 0) out += digits[--count];
}

void AppendSigned(std::string& out, long long value, const Directive& d) {
  // The magnitude in unsigned arithmetic, so that the lowest value has one.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  AppendNumber(out, value < 0, magnitude, d);
}

// Appends one conversion; false for one this formatter does not know.
bool AppendConversion(std::string& out, const Directive& d, std::va_list* args) {
  switch (d.conversion) {
    case 'd':
      AppendSigned(out,
                   d.sizeT        ? va_arg(*args, std::make_signed_t<std::size_t>)
                   : d.longs == 2 ? va_arg(*args, long long)
                   : d.longs == 1 ? va_arg(*args, long)
                                  : va_arg(*args, int),
                   d);
      return true;
    case 'u':
    case 'x':
      AppendNumber(out, false,
                   d.sizeT        ? va_arg(*args, std::size_t)
                   : d.longs == 2 ? va_arg(*args, unsigned long long)
                   : d.longs == 1 ? va_arg(*args, unsigned long)
                                  : va_arg(*args, unsigned),
                   d);
      return true;
    case 's': {
      const std::string_view text = va_arg(*args, const char*);
      Pad(out, text.size(), d, ' ');
      out += text;
      return true;
    }
    case '%':
      out += '%';
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

std::string FormatList(const char* format, std::va_list given) {
  // A copy of its own: a va_list parameter may be an array that decayed to a
  // pointer (x86-64), whose address is not that of a va_list.
  std::va_list args;
  va_copy(args, given);
  std::string text;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    const Directive d = ReadDirective(p + 1);
    // Past a directive of unknown type no argument can be read safely.
    if (!AppendConversion(text, d, &args)) {
      text += p;
      break;
    }
    p += d.size + 1;
  }
  va_end(args);
  return text;
}

}  // namespace rtl

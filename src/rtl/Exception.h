#pragma once
// Error classes of the program. An error that leaves an event handler is
// shown by the application object with its message (see ui/Application.h).

#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

// The format check of rtl::Format, the C99 directives (%zu among them):
// GCC's "printf" is Microsoft's under MinGW; clang knows no "gnu_printf" and
// checks C99 under "printf".
#if defined(__GNUC__) && !defined(__clang__)
#define ZELVANE_PRINTF gnu_printf
#else
#define ZELVANE_PRINTF printf
#endif

namespace rtl {

/// Base of every error the program raises; carries a single-byte message.
/// Derived from std::exception, not std::runtime_error: libstdc++ keeps the
/// message of its standard errors in a string of its old ABI, and using them
/// links that string's code into the exe (see src/app/ThrowHelpers.cpp).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  std::string Message() const { return message_; }

 private:
  std::string message_;
};

/// A text that is not a number of the kind asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// A registry read or write that failed (settings store).
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

/// A text as an error message quotes it: its first 64 characters, and "..."
/// after them when it is longer (the start is what tells the user which it was).
std::string QuotedText(std::string_view text);

/// printf-style formatting into a std::string, for the messages above and
/// the outcome line (and the tests' call records), of what they use: %s, %d,
/// %u and %x (the numbers with l, ll or z), each with an optional width and the
/// 0 and # flags, and %%. From any other
/// directive on, the format is copied as it stands (its argument's type is
/// unknown, so no later one could be read safely). Written here rather than taken from the C
/// library: MinGW's C99 printf, with its floating point conversions, would
/// add about 100 KB to the exe.
std::string Format(const char* format, ...) __attribute__((format(ZELVANE_PRINTF, 1, 2)));

/// Format over an argument list that a variadic caller has started.
std::string FormatList(const char* format, std::va_list args)
    __attribute__((format(ZELVANE_PRINTF, 1, 0)));

}  // namespace rtl

#pragma once
// Error classes of the program. An error that leaves an event handler is
// shown by the application object with its message (see ui/Application.h).

#include <stdexcept>
#include <string>
#include <string_view>

namespace rtl {

/// Base of every error the program raises; carries a single-byte message.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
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
/// %u and %x (the numbers with l or ll), each with an optional width and the
/// 0 and # flags, and %%. From any other
/// directive on, the format is copied as it stands (its argument's type is
/// unknown, so no later one could be read safely). Written here rather than taken from the C
/// library: MinGW's C99 printf, with its floating point conversions, would
/// add about 100 KB to the exe.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rtl

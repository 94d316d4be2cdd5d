// libstdc++'s throw helpers, as the shipped program has them. The inline
// code of std::string and std::vector calls std::__throw_length_error and
// its kin on a request it cannot serve (a length past max_size(), a position
// past the end, a string from a null pointer). libstdc++ defines them all in
// one object, which raises std::logic_error and its kin: their messages are
// strings of the old ABI, so that object brought that string's code, the new
// ABI's explicit instantiations and std::random_device along, about 80 KB of
// the exe. These raise an error of their own with the same message instead
// (every handler of the program takes std::exception and shows what()), and
// std::bad_alloc and std::bad_array_new_length as they are.
//
// Every helper the program's code calls is defined here: were one missing,
// libstdc++'s object would come in for it and the link would fail on the
// helpers defined twice.
#include <cstdarg>
#include <new>
#include <string>
#include <utility>

#include "rtl/Exception.h"

namespace {

// What a std::logic_error would be, its message in a string of today's ABI.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the names are libstdc++'s.
namespace std {

void __throw_bad_alloc() {
  throw std::bad_alloc();
}

void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}

void __throw_logic_error(const char* message) {
  throw LibraryError(message);
}

void __throw_length_error(const char* message) {
  throw LibraryError(message);
}

// libstdc++'s formats here use %s and %zu only, which rtl::Format knows.
void __throw_out_of_range_fmt(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = rtl::FormatList(format, args);
  va_end(args);
  throw LibraryError(std::move(message));
}

}  // namespace std
// NOLINTEND(bugprone-reserved-identifier)

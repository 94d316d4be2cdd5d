// libstdc++'s throw helpers, as the shipped program has them. The inline
// code of the standard library calls std::__throw_length_error and its kin
// on a request it cannot serve (a length past max_size(), a position past
// the end, a string from a null pointer, a text std::stoi cannot read).
// libstdc++ defines them all in one object, which raises std::logic_error,
// std::runtime_error and their kin: their messages are strings of the old
// ABI, so that object brought that string's code, the new ABI's explicit
// instantiations and std::random_device along, about 80 KB of the exe. These
// raise an error of their own with the same message instead (every handler
// of the program takes std::exception and shows what()), and the errors
// without a message (std::bad_alloc and its kin) as they are.
//
// All fifteen helpers of that object are here, so it never comes in: were
// one missing and called, it would, and the link would fail on the helpers
// defined twice.
#include <cstdarg>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

#include "rtl/Exception.h"

namespace {

// What a std::logic_error or std::runtime_error would be, its message in a
// string of today's ABI.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void Raise(const char* message) {
  throw LibraryError(message);
}

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the names are libstdc++'s.
namespace std {

void __throw_bad_alloc() {
  throw std::bad_alloc();
}

void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}

void __throw_bad_cast() {
  throw std::bad_cast();
}

void __throw_bad_typeid() {
  throw std::bad_typeid();
}

void __throw_bad_exception() {
  throw std::bad_exception();
}

void __throw_logic_error(const char* message) {
  Raise(message);
}

void __throw_domain_error(const char* message) {
  Raise(message);
}

void __throw_invalid_argument(const char* message) {
  Raise(message);
}

void __throw_length_error(const char* message) {
  Raise(message);
}

void __throw_out_of_range(const char* message) {
  Raise(message);
}

void __throw_runtime_error(const char* message) {
  Raise(message);
}

void __throw_range_error(const char* message) {
  Raise(message);
}

void __throw_overflow_error(const char* message) {
  Raise(message);
}

void __throw_underflow_error(const char* message) {
  Raise(message);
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

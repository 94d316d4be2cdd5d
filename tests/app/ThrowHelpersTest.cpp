// The exe's own libstdc++ throw helpers (src/app/ThrowHelpers.cpp), linked
// into this test as into the exe, against libstdc++'s, which the test reaches
// past them in the shared libstdc++ (dlsym with RTLD_NEXT): the same message
// for the same call, and the errors without a message of the same type.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

template <typename Function>
Function* Libstdcxx(const char* symbol) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

// What the call raises: its message, its type, and whether it is one of
// libstdc++'s errors with a message (which the exe's helpers never raise).
struct Raised {
  std::string message;
  std::string type;
  bool standardError = false;
};

Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return {e.what(), typeid(e).name(), true};
  } catch (const std::runtime_error& e) {
    return {e.what(), typeid(e).name(), true};
  } catch (const std::exception& e) {
    return {e.what(), typeid(e).name(), false};
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

using MessageHelper = void(const char*);

TEST(ThrowHelpers, GiveLibstdcxxsMessages) {
  struct Helper {
    const char* symbol;
    MessageHelper* own;
  };
  for (const Helper& helper :
       {Helper{"_ZSt19__throw_logic_errorPKc", std::__throw_logic_error},
        Helper{"_ZSt20__throw_domain_errorPKc", std::__throw_domain_error},
        Helper{"_ZSt24__throw_invalid_argumentPKc", std::__throw_invalid_argument},
        Helper{"_ZSt20__throw_length_errorPKc", std::__throw_length_error},
        Helper{"_ZSt20__throw_out_of_rangePKc", std::__throw_out_of_range},
        Helper{"_ZSt21__throw_runtime_errorPKc", std::__throw_runtime_error},
        Helper{"_ZSt19__throw_range_errorPKc", std::__throw_range_error},
        Helper{"_ZSt22__throw_overflow_errorPKc", std::__throw_overflow_error},
        Helper{"_ZSt23__throw_underflow_errorPKc", std::__throw_underflow_error}}) {
    SCOPED_TRACE(helper.symbol);
    auto* const theirs = Libstdcxx<MessageHelper>(helper.symbol);
    ASSERT_NE(theirs, nullptr);
    for (const char* message : {"basic_string: construction from null is not valid",
                                "vector::_M_realloc_insert", "", "\xD0\x9F\xD1\x80%s%%"}) {
      SCOPED_TRACE(message);
      const Raised own = RaisedBy([&] { helper.own(message); });
      const Raised their = RaisedBy([&] { theirs(message); });
      EXPECT_EQ(own.message, their.message);
      // Or the test would be comparing libstdc++ with itself.
      EXPECT_FALSE(own.standardError);
      EXPECT_TRUE(their.standardError);
    }
  }
}

TEST(ThrowHelpers, FormatOutOfRangeLikeLibstdcxx) {
  using FormatHelper = void(const char*, ...);
  auto* const theirs = Libstdcxx<FormatHelper>("_ZSt24__throw_out_of_range_fmtPKcz");
  ASSERT_NE(theirs, nullptr);
  // libstdc++'s own formats, the ends of std::size_t, and the percent sign.
  const char* const position = "%s: __pos (which is %zu) > this->size() (which is %zu)";
  const char* const index =
      "vector::_M_range_check: __n (which is %zu) >= this->size() (which is %zu)";
  struct Case {
    const char* format;
    const char* text;  // the argument before the numbers, if the format has one
    std::size_t first, second;
  };
  for (const Case& c : {Case{position, "basic_string::substr", 5, 3},
                        Case{position, "basic_string::compare", SIZE_MAX, 0},
                        Case{index, nullptr, 0, 0}, Case{"100%% of %s", "it", 0, 0}}) {
    SCOPED_TRACE(c.format);
    Raised own, their;
    if (c.text == nullptr) {
      own = RaisedBy([&] { std::__throw_out_of_range_fmt(c.format, c.first, c.second); });
      their = RaisedBy([&] { theirs(c.format, c.first, c.second); });
    } else {
      own = RaisedBy([&] { std::__throw_out_of_range_fmt(c.format, c.text, c.first, c.second); });
      their = RaisedBy([&] { theirs(c.format, c.text, c.first, c.second); });
    }
    EXPECT_EQ(own.message, their.message);
    EXPECT_FALSE(own.standardError);
    EXPECT_TRUE(their.standardError);
  }
}

TEST(ThrowHelpers, ErrorsWithoutAMessageKeepTheirTypes) {
  struct Helper {
    const char* symbol;
    void (*own)();
  };
  for (const Helper& helper :
       {Helper{"_ZSt17__throw_bad_allocv", std::__throw_bad_alloc},
        Helper{"_ZSt28__throw_bad_array_new_lengthv", std::__throw_bad_array_new_length},
        Helper{"_ZSt16__throw_bad_castv", std::__throw_bad_cast},
        Helper{"_ZSt18__throw_bad_typeidv", std::__throw_bad_typeid},
        Helper{"_ZSt21__throw_bad_exceptionv", std::__throw_bad_exception}}) {
    SCOPED_TRACE(helper.symbol);
    auto* const theirs = Libstdcxx<void()>(helper.symbol);
    ASSERT_NE(theirs, nullptr);
    const Raised own = RaisedBy(helper.own);
    const Raised their = RaisedBy(theirs);
    EXPECT_EQ(own.type, their.type);
    EXPECT_EQ(own.message, their.message);
  }
}

// The standard library's inline code reaches the exe's helpers.
TEST(ThrowHelpers, ServeTheLibrarysErrors) {
  const std::string text = "abc";
  std::vector<int> numbers;
  const std::vector<std::function<void()>> calls = {
      [&] { (void)text.substr(5); },
      [&] { (void)text.at(3); },
      [&] { (void)numbers.at(0); },
      [&] { numbers.reserve(numbers.max_size() + 1); },
      [] {
        const char* volatile none = nullptr;
        const std::string fromNull(none);
      },
      [] { (void)std::stoi("x"); },
      [] { (void)std::stoi("99999999999999999999"); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const Raised raised = RaisedBy(calls[i]);
    EXPECT_FALSE(raised.standardError);
    EXPECT_FALSE(raised.message.empty());
  }
}

}  // namespace

// The exe's own libstdc++ throw helpers (src/app/ThrowHelpers.cpp), linked
// into this test as into the exe, against libstdc++'s, which the test reaches
// past them in the shared libstdc++ (dlsym with RTLD_NEXT): the same message
// for the same call, and the allocation errors of the same type.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <typename Function>
Function* Libstdcxx(const char* symbol) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

// What the call raises: its message, and whether it is one of libstdc++'s
// logic errors (which the exe's helpers must never raise).
struct Raised {
  std::string message;
  bool logicError = false;
};

Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return {e.what(), true};
  } catch (const std::exception& e) {
    return {e.what(), false};
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

using MessageHelper = void(const char*);
using FormatHelper = void(const char*, ...);

TEST(ThrowHelpers, GiveLibstdcxxsMessages) {
  auto* const logic = Libstdcxx<MessageHelper>("_ZSt19__throw_logic_errorPKc");
  auto* const length = Libstdcxx<MessageHelper>("_ZSt20__throw_length_errorPKc");
  ASSERT_NE(logic, nullptr);
  ASSERT_NE(length, nullptr);
  for (const char* message : {"basic_string: construction from null is not valid",
                              "vector::_M_realloc_insert", "", "\xD0\x9F\xD1\x80%s%%"}) {
    SCOPED_TRACE(message);
    const Raised ownLogic = RaisedBy([message] { std::__throw_logic_error(message); });
    const Raised ownLength = RaisedBy([message] { std::__throw_length_error(message); });
    const Raised theirLogic = RaisedBy([&] { logic(message); });
    const Raised theirLength = RaisedBy([&] { length(message); });
    EXPECT_EQ(ownLogic.message, theirLogic.message);
    EXPECT_EQ(ownLength.message, theirLength.message);
    // Or the test would be comparing libstdc++ with itself.
    EXPECT_FALSE(ownLogic.logicError);
    EXPECT_FALSE(ownLength.logicError);
    EXPECT_TRUE(theirLogic.logicError);
  }
}

TEST(ThrowHelpers, FormatOutOfRangeLikeLibstdcxx) {
  auto* const theirs = Libstdcxx<FormatHelper>("_ZSt24__throw_out_of_range_fmtPKcz");
  ASSERT_NE(theirs, nullptr);
  // libstdc++'s own formats, the ends of std::size_t, and the percent sign.
  const char* const position = "%s: __pos (which is %zu) > this->size() (which is %zu)";
  const char* const index =
      "vector::_M_range_check: __n (which is %zu) >= this->size() (which is %zu)";
  struct Case {
    const char* format;
    const char* text;
    std::size_t first, second;
  };
  for (const Case& c : {Case{position, "basic_string::substr", 5, 3},
                        Case{position, "basic_string::compare", SIZE_MAX, 0},
                        Case{index, nullptr, 0, 0}, Case{"100%% of %s", "it", 0, 0}}) {
    SCOPED_TRACE(c.format);
    Raised own, their;
    if (c.format == index) {
      own = RaisedBy([&] { std::__throw_out_of_range_fmt(c.format, c.first, c.second); });
      their = RaisedBy([&] { theirs(c.format, c.first, c.second); });
    } else {
      own = RaisedBy([&] { std::__throw_out_of_range_fmt(c.format, c.text, c.first, c.second); });
      their = RaisedBy([&] { theirs(c.format, c.text, c.first, c.second); });
    }
    EXPECT_EQ(own.message, their.message);
    EXPECT_FALSE(own.logicError);
    EXPECT_TRUE(their.logicError);
  }
}

// std::string and std::vector reach the exe's helpers through their inline code.
TEST(ThrowHelpers, ServeTheContainersErrors) {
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
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const Raised raised = RaisedBy(calls[i]);
    EXPECT_FALSE(raised.logicError);
    EXPECT_FALSE(raised.message.empty());
  }
}

TEST(ThrowHelpers, AllocationErrorsKeepTheirTypes) {
  auto* const badAlloc = Libstdcxx<void()>("_ZSt17__throw_bad_allocv");
  auto* const badLength = Libstdcxx<void()>("_ZSt28__throw_bad_array_new_lengthv");
  ASSERT_NE(badAlloc, nullptr);
  ASSERT_NE(badLength, nullptr);
  EXPECT_THROW(std::__throw_bad_alloc(), std::bad_alloc);
  EXPECT_THROW(std::__throw_bad_array_new_length(), std::bad_array_new_length);
  EXPECT_EQ(RaisedBy(std::__throw_bad_alloc).message, RaisedBy(badAlloc).message);
  EXPECT_EQ(RaisedBy(std::__throw_bad_array_new_length).message, RaisedBy(badLength).message);
}

}  // namespace

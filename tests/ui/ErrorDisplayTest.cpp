#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "ui/Application.h"

namespace {

TEST(ErrorDisplay, FullStopOnlyAfterCharactersAboveFullStop) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"abc", "abc."},
      {"x.", "x."},
      {"x'", "x'"},  // 39 < 46
      {"", ""},
      {"x ", "x "},
      {"x/", "x/."},  // 47, the first code that gets one
      {"x-", "x-"},   // 45
      {"port 0", "port 0."},
      // CP1251 letters are above 127: a signed comparison would miss them.
      {rtl::Utf8(u8"Ошибка сети"), rtl::Utf8(u8"Ошибка сети.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ErrorDisplayText(c.message), c.shown) << c.message;
}

struct Box {
  void* owner;
  std::string text;
  std::string caption;
  unsigned type;
};

class ErrorDisplayBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    app.SetTitle("Zelvane");
    app.SetMessageBoxHook(
        [this](void* owner, const std::string& text, const std::string& caption, unsigned type) {
          boxes.push_back({owner, text, caption, type});
          return ui::kIdOk;
        });
  }
  ui::Application app{ui::MemoryWindows()};
  std::vector<Box> boxes;
};

TEST_F(ErrorDisplayBoxes, ErrorsLeavingAGuardShowOneStopBoxTitledWithTheApplication) {
  EXPECT_FALSE(app.Guard([] { throw rtl::EConvertError("'abc' is not a valid integer value"); }));
  EXPECT_FALSE(app.Guard([] { throw std::runtime_error("plain"); }));
  EXPECT_FALSE(app.Guard([] { throw 42; }));
  EXPECT_TRUE(app.Guard([] {}));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "'abc' is not a valid integer value.");
  EXPECT_EQ(boxes[1].text, "plain.");
  EXPECT_EQ(boxes[2].text, "Unknown error.");
  for (const Box& box : boxes) {
    EXPECT_EQ(box.caption, "Zelvane");
    EXPECT_EQ(box.type, 16u);  // MB_OK | MB_ICONERROR
    EXPECT_EQ(box.owner, app.Handle());
  }
}

TEST_F(ErrorDisplayBoxes, PostedTasksRunAsMessagesAndTheirErrorsDoNotStopTheRest) {
  std::vector<int> ran;
  app.Post([&] { ran.push_back(1); });
  app.Post([&] {
    ran.push_back(2);
    throw rtl::Exception("Error 10054 while receiving data: reset");
  });
  app.Post([&] { ran.push_back(3); });
  app.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error 10054 while receiving data: reset.");
  EXPECT_FALSE(app.Terminated());
}

}  // namespace

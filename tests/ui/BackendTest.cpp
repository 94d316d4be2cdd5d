// The same rules over both window backends: what the classes hold before
// their window exists reaches it, what the window holds is what they read,
// and clicks come back through the form to the control.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestForm.h"
#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "ui/Application.h"

namespace {

struct Windows {
  const char* name;
  std::function<std::unique_ptr<ui::WindowBackend>()> make;
  friend void PrintTo(const Windows& windows, std::ostream* out) { *out << windows.name; }
};

using ui_test::TestForm;

class Backend : public ::testing::TestWithParam<Windows> {
 protected:
  void SetUp() override { ui_test::RecordBoxTexts(app, shown); }

  ui::Application app{GetParam().make()};
  TestForm form{app};
  std::vector<std::string> shown;
};

TEST_P(Backend, StateSetBeforeTheWindowReachesItAndIsReadBackFromIt) {
  const std::string fir = rtl::Utf8(u8"Ёлка");
  form.edit.SetText(fir);
  form.label.SetVisible(false);
  form.box.SetChecked(true);
  form.zones.SetItemIndex(2);
  form.SetCaption("Before");
  form.SetLeft(33);
  ASSERT_EQ(form.edit.Handle(), nullptr);
  EXPECT_EQ(form.Left(), 33);
  app.CreateForm(form);
  ASSERT_NE(form.edit.Handle(), nullptr);

  EXPECT_EQ(form.edit.Text(), fir);
  EXPECT_FALSE(form.label.Visible());
  EXPECT_TRUE(form.edit.Visible());
  EXPECT_TRUE(form.box.Checked());
  EXPECT_EQ(form.zones.ItemIndex(), 2);
  EXPECT_EQ(form.Caption(), "Before");
  EXPECT_EQ(form.Left(), 33);
  EXPECT_EQ(form.Top(), 20);
  EXPECT_FALSE(form.Visible());  // created hidden; Show shows it

  form.edit.SetText("second");
  form.label.SetVisible(true);
  form.zones.SetItemIndex(3);
  form.SetTop(44);
  EXPECT_EQ(form.edit.Text(), "second");
  EXPECT_TRUE(form.label.Visible());
  EXPECT_EQ(form.zones.ItemIndex(), -1);
  EXPECT_EQ(form.Top(), 44);
  EXPECT_EQ(form.Left(), 33);
}

TEST_P(Backend, FormSizesAreTheScaledClientAreaInsideALargerFrame) {
  EXPECT_EQ(form.ClientWidth(), 0);  // no window, no size
  app.CreateForm(form);
  EXPECT_EQ(form.ClientWidth(), form.Scale(200));
  EXPECT_EQ(form.ClientHeight(), form.Scale(80));
  EXPECT_GT(form.Width(), form.ClientWidth());
  EXPECT_GT(form.Height(), form.ClientHeight());
  form.Show();
  EXPECT_TRUE(form.Visible());
}

TEST_P(Backend, ClicksComeBackThroughTheFormAndTheirErrorsMeetTheErrorDisplay) {
  std::vector<ui::Component*> senders;
  form.button.OnClick = [&](ui::Component* sender) { senders.push_back(sender); };
  form.box.OnClick = [&](ui::Component* sender) { senders.push_back(sender); };
  form.button.Click();  // no window yet: nothing to click
  form.box.Click();
  EXPECT_TRUE(senders.empty());
  EXPECT_FALSE(form.box.Checked());

  app.CreateForm(form);
  form.button.Click();
  form.box.Click();
  EXPECT_EQ(senders, (std::vector<ui::Component*>{&form.button, &form.box}));
  EXPECT_TRUE(form.box.Checked());

  form.button.OnClick = [](ui::Component*) { throw rtl::Exception("Socket Error # 10061"); };
  form.button.Click();
  EXPECT_EQ(shown, std::vector<std::string>{"Socket Error # 10061."});
  EXPECT_FALSE(app.Terminated());
}

TEST_P(Backend, ASystemMenuItemRunsItsHandlerAndItsErrorMeetsTheErrorDisplay) {
  std::vector<ui::Component*> senders;
  form.AddSystemMenuItem(0x0120, "Item...", [&](ui::Component* sender) {
    senders.push_back(sender);
    if (senders.size() == 2) throw rtl::Exception("Access is denied");
  });
  form.ChooseSystemMenuItem(0x0120);  // no window yet: no menu
  EXPECT_TRUE(senders.empty());

  app.CreateForm(form);
  form.ChooseSystemMenuItem(0x0120);
  form.ChooseSystemMenuItem(0x0130);  // none of the form's
  form.ChooseSystemMenuItem(0x0120);
  EXPECT_EQ(senders, (std::vector<ui::Component*>{&form, &form}));
  EXPECT_EQ(shown, std::vector<std::string>{"Access is denied."});
  EXPECT_TRUE(form.Created());
}

TEST_P(Backend, DestroyTakesTheChildrenAndTheControlsKeepTheirLastState) {
  app.CreateForm(form);
  form.edit.SetText("kept");
  form.Destroy();
  EXPECT_FALSE(form.Created());
  EXPECT_EQ(form.edit.Handle(), nullptr);
  EXPECT_EQ(form.edit.Text(), "kept");
  EXPECT_EQ(form.zones.ItemIndex(), 1);
}

// ui_tests runs the rules in memory, ui_win32_tests over the real windows.
#ifdef ZELVANE_REAL_WINDOWS
INSTANTIATE_TEST_SUITE_P(Win32, Backend, ::testing::Values(Windows{"Win32", ui::Win32Windows}));
#else
INSTANTIATE_TEST_SUITE_P(Memory, Backend, ::testing::Values(Windows{"memory", ui::MemoryWindows}));
#endif

}  // namespace

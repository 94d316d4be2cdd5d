// The same rules over both window backends: what the classes hold before
// their window exists reaches it, what the window holds is what they read,
// and clicks come back through the form to the control.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"

namespace {

using MakeBackend = std::function<std::unique_ptr<ui::WindowBackend>()>;

ui::FormDesign Design() {
  ui::FormDesign design;
  design.windowClass = "TBackendTestForm";
  design.caption = "Backend";
  design.left = 30;
  design.top = 40;
  design.clientWidth = 220;
  design.clientHeight = 70;
  return design;
}

class TestForm : public ui::Form {
 public:
  explicit TestForm(ui::Application& app)
      : ui::Form(app, Design()),
        button(*this, 21, {5, 4, 75, 25}, "Go"),
        box(*this, 22, {90, 4, 80, 17}, "Box", true),
        list(*this, 23, {5, 34, 65, 21}, {"a", "b", "c"}, 2, 3),
        edit(*this, 24, {80, 34, 80, 21}, "first"),
        label(*this, 25, {170, 34, 40, 13}, "label") {
    AddControls({&label, &button, &box, &list, &edit});
  }
  ~TestForm() override { Destroy(); }

  ui::Button button;
  ui::CheckBox box;
  ui::ComboBox list;
  ui::Edit edit;
  ui::Label label;
};

class Backend : public ::testing::TestWithParam<MakeBackend> {
 protected:
  void SetUp() override {
    app.SetTitle("Zelvane");
    app.SetMessageBoxHook([this](void*, const std::string& text, const std::string&, unsigned) {
      shown.push_back(text);
      return ui::kIdOk;
    });
  }

  ui::Application app{GetParam()()};
  TestForm form{app};
  std::vector<std::string> shown;
};

TEST_P(Backend, StateSetBeforeTheWindowReachesItAndIsReadBackFromIt) {
  const std::string fir = rtl::Utf8(u8"Ёлка");
  form.edit.SetText(fir);
  form.label.SetVisible(false);
  form.box.SetChecked(false);
  form.list.SetItemIndex(1);
  form.SetCaption("Before");
  form.SetLeft(33);
  ASSERT_EQ(form.edit.Handle(), nullptr);
  EXPECT_EQ(form.Left(), 33);
  app.CreateForm(form);
  ASSERT_NE(form.edit.Handle(), nullptr);

  EXPECT_EQ(form.edit.Text(), fir);
  EXPECT_FALSE(form.label.Visible());
  EXPECT_TRUE(form.edit.Visible());
  EXPECT_FALSE(form.box.Checked());
  EXPECT_EQ(form.list.ItemIndex(), 1);
  EXPECT_EQ(form.Caption(), "Before");
  EXPECT_EQ(form.Left(), 33);
  EXPECT_EQ(form.Top(), 40);
  EXPECT_FALSE(form.Visible());  // created hidden; Show shows it

  form.edit.SetText("second");
  form.label.SetVisible(true);
  form.list.SetItemIndex(3);
  form.SetTop(44);
  EXPECT_EQ(form.edit.Text(), "second");
  EXPECT_TRUE(form.label.Visible());
  EXPECT_EQ(form.list.ItemIndex(), -1);
  EXPECT_EQ(form.Top(), 44);
  EXPECT_EQ(form.Left(), 33);
}

TEST_P(Backend, FormSizesAreTheScaledClientAreaInsideALargerFrame) {
  EXPECT_EQ(form.ClientWidth(), 0);  // no window, no size
  app.CreateForm(form);
  EXPECT_EQ(form.ClientWidth(), form.Scale(220));
  EXPECT_EQ(form.ClientHeight(), form.Scale(70));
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
  EXPECT_TRUE(form.box.Checked());

  app.CreateForm(form);
  form.button.Click();
  form.box.Click();
  EXPECT_EQ(senders, (std::vector<ui::Component*>{&form.button, &form.box}));
  EXPECT_FALSE(form.box.Checked());

  form.button.OnClick = [](ui::Component*) { throw rtl::Exception("Socket Error # 10061"); };
  form.button.Click();
  EXPECT_EQ(shown, std::vector<std::string>{"Socket Error # 10061."});
  EXPECT_FALSE(app.Terminated());
}

TEST_P(Backend, DestroyTakesTheChildrenAndTheControlsKeepTheirLastState) {
  app.CreateForm(form);
  form.edit.SetText("kept");
  form.Destroy();
  EXPECT_FALSE(form.Created());
  EXPECT_EQ(form.edit.Handle(), nullptr);
  EXPECT_EQ(form.edit.Text(), "kept");
  EXPECT_EQ(form.list.ItemIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(Memory, Backend, ::testing::Values(MakeBackend(ui::MemoryWindows)));
#ifdef ZELVANE_REAL_WINDOWS
INSTANTIATE_TEST_SUITE_P(Win32, Backend, ::testing::Values(MakeBackend(ui::Win32Windows)));
#endif

}  // namespace

// The form's life cycle and the controls' rules, in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestForm.h"
#include "rtl/Exception.h"
#include "ui/Application.h"

namespace {

using ui_test::TestForm;

class HeadlessForm : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::RecordBoxTexts(app, shown); }
  ui::Application app{ui::MemoryWindows()};
  std::vector<std::string> shown;
};

TEST_F(HeadlessForm, CreateRunsTheHandlerOnceTheControlsExistAndKeepsTheFormOnError) {
  TestForm form(app);
  bool controlsReady = false;
  form.OnCreate = [&](ui::Component* sender) {
    EXPECT_EQ(sender, &form);
    controlsReady = form.button.Handle() != nullptr && form.edit.Handle() != nullptr;
    throw rtl::ERegistryException("Invalid data type for 'Top'");
  };
  app.CreateForm(form);
  EXPECT_TRUE(controlsReady);
  EXPECT_TRUE(form.Created());
  EXPECT_EQ(app.MainForm(), &form);
  EXPECT_EQ(shown, std::vector<std::string>{"Invalid data type for 'Top'"});
}

TEST_F(HeadlessForm, CloseRequestTerminatesUnlessTheHandlerFails) {
  TestForm form(app);
  app.CreateForm(form);
  int closes = 0;
  bool fail = true;
  form.OnClose = [&](ui::Component*, ui::CloseAction& action) {
    ++closes;
    EXPECT_EQ(action, ui::CloseAction::caHide);
    if (fail) throw rtl::ERegistryException("Failed to set data for 'Port'");
  };
  form.Close();
  EXPECT_FALSE(app.Terminated());
  EXPECT_TRUE(form.Created());
  EXPECT_EQ(shown, std::vector<std::string>{"Failed to set data for 'Port'"});
  fail = false;
  form.Close();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(app.Terminated());
}

TEST_F(HeadlessForm, CloseActionNoneKeepsTheProgramRunning) {
  TestForm form(app);
  app.CreateForm(form);
  form.OnClose = [](ui::Component*, ui::CloseAction& action) { action = ui::CloseAction::caNone; };
  form.Close();
  EXPECT_FALSE(app.Terminated());
}

TEST_F(HeadlessForm, RunShowsTheMainFormAndDestroysItOnceAfterTheLoop) {
  TestForm form(app);
  int destroyed = 0;
  form.OnDestroy = [&](ui::Component*) {
    ++destroyed;
    // The destroy event comes while the controls are still in place.
    EXPECT_NE(form.button.Handle(), nullptr);
  };
  app.CreateForm(form);
  bool visibleInLoop = false;
  app.Post([&] {
    visibleInLoop = form.Visible();
    form.Close();
  });
  app.Post([&] { ADD_FAILURE() << "the loop went on after the close"; });
  app.Run();
  EXPECT_TRUE(visibleInLoop);
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(form.Created());
  form.Destroy();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(HeadlessForm, CheckBoxRunsOnClickForEveryChangeOfState) {
  TestForm form(app);
  app.CreateForm(form);
  int clicks = 0;
  form.box.OnClick = [&](ui::Component* sender) {
    EXPECT_EQ(sender, &form.box);
    ++clicks;
  };
  form.box.SetChecked(false);  // no change
  EXPECT_EQ(clicks, 0);
  form.box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  form.box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  form.box.Click();  // the user unticks it
  EXPECT_FALSE(form.box.Checked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(HeadlessForm, ProgrammaticTickLetsTheHandlersErrorReachTheCaller) {
  TestForm form(app);
  app.CreateForm(form);
  form.box.OnClick = [](ui::Component*) { throw rtl::Exception("inside"); };
  EXPECT_THROW(form.box.SetChecked(true), rtl::Exception);
  EXPECT_TRUE(shown.empty());
  form.box.Click();  // a user click meets the error display instead
  EXPECT_EQ(shown, std::vector<std::string>{"inside."});
}

TEST_F(HeadlessForm, ComboBoxIndexOutsideTheItemsChoosesNone) {
  TestForm form(app);
  app.CreateForm(form);
  EXPECT_EQ(form.zones.ItemIndex(), 1);
  for (int index : {3, -1, -5, 100}) {
    form.zones.SetItemIndex(0);
    form.zones.SetItemIndex(index);
    EXPECT_EQ(form.zones.ItemIndex(), -1) << index;
  }
  form.zones.SetItemIndex(2);
  EXPECT_EQ(form.zones.ItemIndex(), 2);
}

}  // namespace

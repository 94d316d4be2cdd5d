#pragma once
// A small form with one control of each kind, for the tests in memory and
// over both backends.

#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"

namespace ui_test {

/// Titles the application "Zelvane" and has every message box answered OK,
/// its text kept in shown.
inline void RecordBoxTexts(ui::Application& app, std::vector<std::string>& shown) {
  app.SetTitle("Zelvane");
  app.SetMessageBoxHook([&shown](void*, const std::string& text, const std::string&, unsigned) {
    shown.push_back(text);
    return ui::kIdOk;
  });
}

inline ui::FormDesign TestDesign() {
  ui::FormDesign design;
  design.windowClass = "TTestForm";
  design.caption = "Test";
  design.left = 10;
  design.top = 20;
  design.clientWidth = 200;
  design.clientHeight = 80;
  return design;
}

class TestForm : public ui::Form {
 public:
  explicit TestForm(ui::Application& app)
      : ui::Form(app, TestDesign()),
        button(*this, 1, {0, 0, 50, 20}, "Go"),
        box(*this, 2, {0, 30, 50, 17}, "Box"),
        zones(*this, 3, {60, 0, 60, 21}, {"a", "b", "c"}, 1, 3),
        edit(*this, 4, {0, 50, 60, 21}, "text", 5),
        label(*this, 5, {70, 50, 30, 13}, "label") {
    AddControls({&label, &button, &box, &zones, &edit});
  }
  ~TestForm() override { Destroy(); }

  ui::Button button;
  ui::CheckBox box;
  ui::ComboBox zones;
  ui::Edit edit;
  ui::Label label;
};

}  // namespace ui_test

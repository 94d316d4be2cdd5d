#pragma once
// A static text; takes no focus.

#include "ui/Control.h"

namespace ui {

class Label : public Control {
 public:
  Label(Form& parent, int id, Bounds design, std::string caption);

 protected:
  void CreateHandle() override;
};

}  // namespace ui

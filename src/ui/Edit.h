#pragma once
// A one-line edit box. The length limit applies to typing and pasting only;
// text set by the program shows in full.

#include "ui/Control.h"

namespace ui {

class Edit : public Control {
 public:
  /// maxLength 0: no limit of its own.
  Edit(Form& parent, int id, Bounds design, std::string text, int maxLength = 0);

 protected:
  void CreateHandle() override;

 private:
  int maxLength_;
};

}  // namespace ui

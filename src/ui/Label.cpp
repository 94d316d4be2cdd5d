#include "ui/Label.h"

namespace ui {

Label::Label(Form& parent, int id, Bounds design, std::string caption)
    : Control(parent, ChildKind::kStatic, id, design, std::move(caption), false) {}

void Label::CreateHandle() {
  CreateChild();
}

}  // namespace ui

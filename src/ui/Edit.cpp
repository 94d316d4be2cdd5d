#include "ui/Edit.h"

namespace ui {

Edit::Edit(Form& parent, int id, Bounds design, std::string text, int maxLength)
    : Control(parent, ChildKind::kEdit, id, design, std::move(text), true), maxLength_(maxLength) {}

void Edit::CreateHandle() {
  if (CreateChild()) Windows().SetTextLimit(handle_, maxLength_);
}

}  // namespace ui

#include "ui/ComboBox.h"

#include "ui/Form.h"

namespace ui {

ComboBox::ComboBox(Form& parent, int id, Bounds design, std::vector<std::string> items,
                   int itemIndex, int dropDownCount)
    : Control(parent, ChildKind::kDropList, id, design, std::string(), true),
      items_(std::move(items)),
      itemIndex_(InRange(itemIndex)),
      dropDownCount_(dropDownCount) {}

void ComboBox::CreateHandle() {
  if (!CreateChild()) return;
  const Bounds bounds = Parent().Scale(DesignBounds());
  Windows().SetItems(handle_, items_, dropDownCount_, bounds.width, bounds.height);
  Windows().SetSelection(handle_, itemIndex_);
}

int ComboBox::ItemIndex() const {
  return handle_ != nullptr ? Windows().Selection(handle_) : itemIndex_;
}

void ComboBox::SetItemIndex(int index) {
  itemIndex_ = InRange(index);
  if (handle_ != nullptr) Windows().SetSelection(handle_, itemIndex_);
}

int ComboBox::InRange(int index) const {
  return index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

}  // namespace ui

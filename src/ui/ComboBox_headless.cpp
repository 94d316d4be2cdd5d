#include "ui/ComboBox.h"

namespace ui {

void ComboBox::CreateHandle() {
  handle_ = this;
}
int ComboBox::ItemIndex() const {
  return itemIndex_;
}

void ComboBox::SetItemIndex(int index) {
  itemIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

}  // namespace ui

#include "ui/ComboBox.h"

namespace ui {

ComboBox::ComboBox(Form& parent, int id, Bounds design, std::vector<std::string> items,
                   int itemIndex, int dropDownCount)
    : Control(parent, id, design, std::string(), true),
      items_(std::move(items)),
      itemIndex_(itemIndex >= 0 && itemIndex < static_cast<int>(items_.size()) ? itemIndex : -1),
      dropDownCount_(dropDownCount) {}

}  // namespace ui

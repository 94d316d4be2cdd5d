#pragma once
// A drop-down list: a choice from fixed items, no typing. The open list shows
// dropDownCount rows.

#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class ComboBox : public Control {
 public:
  ComboBox(Form& parent, int id, Bounds design, std::vector<std::string> items, int itemIndex,
           int dropDownCount);

  /// The chosen item, -1 for none.
  int ItemIndex() const;
  /// An index outside the items chooses none.
  void SetItemIndex(int index);

 protected:
  void CreateHandle() override;
  std::vector<std::string> OwnTexts() const override { return items_; }

 private:
  int InRange(int index) const;

  std::vector<std::string> items_;
  int itemIndex_;
  int dropDownCount_;
};

}  // namespace ui

#include "ui/Label.h"

namespace ui {

void Label::CreateHandle() {
  handle_ = this;
}

}  // namespace ui

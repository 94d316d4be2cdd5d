#include "ui/Edit.h"

namespace ui {

void Edit::CreateHandle() {
  handle_ = this;
}

}  // namespace ui

#include "ui/Label.h"
#include "ui/Win32.h"

namespace ui {

void Label::CreateHandle() {
  CreateChild(L"STATIC", SS_LEFT, 0);
}

}  // namespace ui

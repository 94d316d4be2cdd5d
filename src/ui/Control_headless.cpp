#include "ui/Control.h"

namespace ui {

bool Control::Visible() const {
  return visible_;
}
void Control::SetVisible(bool visible) {
  visible_ = visible;
}
std::string Control::Text() const {
  return text_;
}
void Control::SetText(const std::string& text) {
  text_ = text;
}
void Control::DestroyHandle() {
  handle_ = nullptr;
}

}  // namespace ui

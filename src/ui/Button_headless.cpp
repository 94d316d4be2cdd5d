#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Form.h"

namespace ui {

void Button::CreateHandle() {
  handle_ = this;
}

void Button::Click() {
  Parent().App().Guard([this] {
    if (OnClick) OnClick(this);
  });
}

}  // namespace ui

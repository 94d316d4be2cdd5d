#include "ui/Control.h"

#include <algorithm>

#include "ui/Form.h"

namespace ui {

Control::Control(Form& parent, int id, Bounds design, std::string text, bool tabStop)
    : text_(std::move(text)), parent_(parent), id_(id), design_(design), tabStop_(tabStop) {}

Control::~Control() {
  // A control that goes before its form leaves the form's list, so no
  // reflected notification reaches a dead object.
  auto& list = parent_.controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  DestroyHandle();
}

}  // namespace ui

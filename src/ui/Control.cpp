#include "ui/Control.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Form.h"

namespace ui {

Control::Control(Form& parent, ChildKind kind, int id, Bounds design, std::string text,
                 bool tabStop)
    : parent_(parent),
      kind_(kind),
      id_(id),
      design_(design),
      text_(std::move(text)),
      tabStop_(tabStop) {}

Control::~Control() {
  // A control that goes before its form leaves the form's list, so no
  // reflected notification reaches a dead object.
  auto& list = parent_.controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  DestroyHandle();
}

WindowBackend& Control::Windows() const {
  return parent_.App().Windows();
}

bool Control::CreateChild() {
  const ChildWindowSpec spec{kind_, parent_.Handle(), id_,     parent_.Scale(design_),
                             text_, visible_,         tabStop_};
  handle_ = Windows().CreateChild(spec);
  return handle_ != nullptr;
}

std::vector<std::string> Control::DesignTexts() const {
  std::vector<std::string> texts = OwnTexts();
  texts.insert(texts.end(), later_.begin(), later_.end());
  return texts;
}

bool Control::Visible() const {
  return handle_ != nullptr ? Windows().Visible(handle_) : visible_;
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  if (handle_ != nullptr) Windows().SetVisible(handle_, visible);
}

std::string Control::Text() const {
  return handle_ != nullptr ? Windows().Text(handle_) : text_;
}

void Control::SetText(const std::string& text) {
  text_ = text;
  if (handle_ != nullptr) Windows().SetText(handle_, text);
}

void Control::DestroyHandle() {
  if (handle_ != nullptr) Windows().Destroy(handle_);
  handle_ = nullptr;
}

}  // namespace ui

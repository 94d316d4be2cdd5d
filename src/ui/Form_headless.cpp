// The form in memory. Its outer size is the client area plus a fixed frame
// (3-pixel borders and a 22-pixel caption), as on a classic Windows desktop.

#include "ui/Form.h"

namespace ui {

namespace {
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 28;
}  // namespace

void Form::CreateHandle() {
  handle_ = this;
}
void Form::DestroyHandle() {
  ForgetHandles();
}
void Form::ShowHandle() {}

bool Form::Visible() const {
  return visible_;
}
std::string Form::Caption() const {
  return caption_;
}
void Form::SetCaption(const std::string& caption) {
  caption_ = caption;
}
int Form::Left() const {
  return left_;
}
int Form::Top() const {
  return top_;
}
void Form::SetLeft(int left) {
  left_ = left;
}
void Form::SetTop(int top) {
  top_ = top;
}
int Form::Width() const {
  return ClientWidth() + kFrameWidth;
}
int Form::Height() const {
  return ClientHeight() + kFrameHeight;
}
int Form::ClientWidth() const {
  return Scale(design_.clientWidth);
}
int Form::ClientHeight() const {
  return Scale(design_.clientHeight);
}

}  // namespace ui

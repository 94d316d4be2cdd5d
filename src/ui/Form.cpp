#include "ui/Form.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Control.h"

namespace ui {

Form::Form(Application& application, FormDesign design)
    : application_(application),
      design_(std::move(design)),
      caption_(design_.caption),
      left_(design_.left),
      top_(design_.top) {}

Form::~Form() {
  // The derived form's controls and handlers are gone by now: take the
  // window down without running anything of theirs.
  tearingDown_ = true;
  controls_.clear();
  if (handle_ != nullptr) DestroyHandle();
}

void Form::AddControls(std::initializer_list<Control*> creationOrder) {
  controls_.assign(creationOrder.begin(), creationOrder.end());
}

void Form::Create() {
  if (handle_ != nullptr) return;
  CreateHandle();
  if (handle_ == nullptr) return;
  for (Control* control : controls_) control->CreateHandle();
  application_.Guard([this] {
    if (OnCreate) OnCreate(this);
  });
}

void Form::Show() {
  if (handle_ == nullptr) return;
  ShowHandle();
  visible_ = true;
}

void Form::Close() {
  CloseAction action = CloseAction::caHide;
  const bool closed = application_.Guard([&] {
    if (OnClose) OnClose(this, action);
  });
  if (!closed || action == CloseAction::caNone) return;
  // For the main form every action but caNone ends the program.
  if (application_.MainForm() == this) application_.Terminate();
}

void Form::EndSession() {
  try {
    if (OnEndSession) OnEndSession(this);
  } catch (...) {
    // Windows ends the process right after this message; a box would hold
    // the log-off up and then vanish unread.
  }
}

void Form::Destroy() {
  if (handle_ == nullptr) return;
  RunDestroyHandler();
  DestroyHandle();
}

void Form::RunDestroyHandler() {
  if (destroyHandlerRan_ || tearingDown_) return;
  destroyHandlerRan_ = true;
  application_.Guard([this] {
    if (OnDestroy) OnDestroy(this);
  });
}

int Form::Scale(int designPixels) const {
  // Rounded to the nearest pixel, as MulDiv does.
  const long long product = static_cast<long long>(designPixels) * scaleNum_;
  const long long half = scaleDen_ / 2;
  return static_cast<int>(product >= 0 ? (product + half) / scaleDen_
                                       : (product - half) / scaleDen_);
}

int Form::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  return application_.MessageBox(handle_, text, caption, type);
}

void Form::ForgetHandles() {
  for (Control* control : controls_) control->handle_ = nullptr;
  handle_ = nullptr;
  visible_ = false;
}

}  // namespace ui

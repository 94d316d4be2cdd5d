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

WindowBackend& Form::Windows() const {
  return application_.Windows();
}

void Form::Create() {
  if (handle_ != nullptr) return;
  std::vector<ChildTexts> texts;
  for (const Control* control : controls_)
    texts.push_back({control->Kind(), control->DesignBounds().width, control->DesignTexts()});
  const FormWindowSpec spec{design_.windowClass,
                            caption_,
                            left_,
                            top_,
                            design_.clientWidth,
                            design_.clientHeight,
                            application_.Handle(),
                            std::move(texts)};
  const FormWindow window = Windows().CreateForm(spec, *this);
  handle_ = window.handle;
  scale_ = window.scale;
  if (handle_ == nullptr) return;
  for (const MenuItem& item : menuItems_) Windows().AddSystemMenuItem(handle_, item.id, item.text);
  for (Control* control : controls_) control->CreateHandle();
  application_.Guard([this] {
    if (OnCreate) OnCreate(this);
  });
}

void Form::Show() {
  if (handle_ != nullptr) Windows().ShowForm(*this);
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

void Form::RunDestroyHandler() noexcept {
  if (destroyHandlerRan_ || tearingDown_) return;
  destroyHandlerRan_ = true;
  application_.Guard([this] {
    if (OnDestroy) OnDestroy(this);
  });
}

int Form::Scale(int designPixels) const {
  // Rounded to the nearest pixel, as MulDiv does.
  const long long product = static_cast<long long>(designPixels) * scale_.num;
  const long long half = scale_.den / 2;
  return static_cast<int>(product >= 0 ? (product + half) / scale_.den
                                       : (product - half) / scale_.den);
}

Bounds Form::Scale(const Bounds& design) const {
  return {Scale(design.left), Scale(design.top), Scale(design.width), Scale(design.height)};
}

int Form::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  return application_.MessageBox(handle_, text, caption, type);
}

bool Form::QueryText(TextQuery& query) {
  return application_.QueryText(handle_, query);
}

void Form::AddSystemMenuItem(int id, std::string text, std::function<void(Component*)> onClick) {
  menuItems_.push_back({id, std::move(text), std::move(onClick)});
}

void Form::ChooseSystemMenuItem(int id) {
  if (handle_ != nullptr) Windows().ChooseSystemMenuItem(handle_, id);
}

bool Form::WindowSystemCommand(int id) noexcept {
  for (const MenuItem& item : menuItems_) {
    if (item.id != id) continue;
    application_.Guard([&] {
      if (item.onClick) item.onClick(this);
    });
    return true;
  }
  return false;
}

void Form::DestroyHandle() {
  if (handle_ != nullptr) Windows().Destroy(handle_);
  ForgetHandles();
}

void Form::WindowCommand(void* child, int notifyCode) noexcept {
  // A click handler's error goes to the error display.
  application_.Guard([&] { Reflect(child, notifyCode); });
}

void Form::Reflect(void* child, int notifyCode) {
  if (child == nullptr) return;  // menus, accelerators, IsDialogMessage's IDOK/IDCANCEL
  for (Control* control : controls_) {
    if (control->handle_ == child) {
      control->Command(notifyCode);
      return;
    }
  }
}

void Form::ForgetHandles() noexcept {
  for (Control* control : controls_) control->handle_ = nullptr;
  handle_ = nullptr;
}

bool Form::Visible() const {
  return handle_ != nullptr && Windows().Visible(handle_);
}

std::string Form::Caption() const {
  return handle_ != nullptr ? Windows().Text(handle_) : caption_;
}

void Form::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (handle_ != nullptr) Windows().SetText(handle_, caption);
}

int Form::Left() const {
  return handle_ != nullptr ? Windows().WindowRect(handle_).left : left_;
}

int Form::Top() const {
  return handle_ != nullptr ? Windows().WindowRect(handle_).top : top_;
}

void Form::SetLeft(int left) {
  left_ = left;
  if (handle_ != nullptr) Windows().Move(handle_, left, Top());
}

void Form::SetTop(int top) {
  top_ = top;
  if (handle_ != nullptr) Windows().Move(handle_, Left(), top);
}

// Before the window exists, the sizes are 0.
int Form::Width() const {
  return handle_ != nullptr ? Windows().WindowRect(handle_).width : 0;
}

int Form::Height() const {
  return handle_ != nullptr ? Windows().WindowRect(handle_).height : 0;
}

int Form::ClientWidth() const {
  return handle_ != nullptr ? Windows().ClientRect(handle_).width : 0;
}

int Form::ClientHeight() const {
  return handle_ != nullptr ? Windows().ClientRect(handle_).height : 0;
}

}  // namespace ui

#include "ui/Application.h"

#include "rtl/Exception.h"
#include "ui/Form.h"

namespace ui {

namespace {

// The message of an rtl::Exception or std::exception; "Unknown error" for
// anything else. Never throws.
std::string ErrorMessage(const std::exception_ptr& error) noexcept {
  try {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "Unknown error";
    }
  } catch (...) {
    // Out of memory while copying the text: show an empty box, not nothing.
  }
  return std::string();
}

}  // namespace

std::string ErrorDisplayText(const std::string& message) {
  // The code is compared as an unsigned byte: a text ending in a letter
  // beyond ASCII ends in a UTF-8 byte above 127, so it gets the full stop like
  // the Latin ones.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

Application::Application(std::unique_ptr<WindowBackend> windows) : windows_(std::move(windows)) {}

Application::~Application() {
  if (handle_ != nullptr) windows_->Destroy(handle_);
}

void Application::Initialize(const char* windowClass) {
  if (handle_ != nullptr) return;
  handle_ = windows_->CreateApplicationWindow(*this, windowClass);
}

void Application::SetTitle(const std::string& title) {
  title_ = title;
  if (handle_ != nullptr) windows_->SetText(handle_, title);
}

void Application::CreateForm(Form& form) {
  if (mainForm_ == nullptr) mainForm_ = &form;
  form.Create();
}

void Application::Run() {
  // Without a window nothing could ever end the loop.
  if (mainForm_ == nullptr || mainForm_->Handle() == nullptr) return;
  if (handle_ != nullptr) windows_->ShowApplicationWindow(handle_);
  mainForm_->Show();
  while (!terminated_) {
    if (!windows_->HandleMessage(*this)) terminated_ = true;
  }
  mainForm_->Destroy();
}

void Application::ProcessMessages() {
  if (!windows_->ProcessMessages(*this)) terminated_ = true;
}

void Application::Terminate() {
  terminated_ = true;
  windows_->PostQuit();
}

void Application::Post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  windows_->WakeForTask(handle_);
}

bool Application::RunPostedTask() {
  if (tasks_.empty()) return false;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  Guard(task);
  return true;
}

void Application::ShowException(const std::exception_ptr& error) noexcept {
  try {
    const std::string text = ErrorDisplayText(ErrorMessage(error));
    windows_->RunModal(handle_, [&] { MessageBox(handle_, text, title_, kMbOk | kMbIconError); });
  } catch (...) {
    // Nothing may leave the error display: it runs at the callback boundary.
  }
}

int Application::MessageBox(void* owner, const std::string& text, const std::string& caption,
                            unsigned type) {
  if (messageBoxHook_) return messageBoxHook_(owner, text, caption, type);
  return windows_->ShowMessageBox(owner, text, caption, type);
}

bool Application::QueryText(void* owner, TextQuery& query) {
  if (queryTextHook_) return queryTextHook_(owner, query);
  return windows_->QueryText(owner, query);
}

}  // namespace ui

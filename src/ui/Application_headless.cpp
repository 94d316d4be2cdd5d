// The application object in memory: posted tasks stand for window messages,
// and message boxes answer OK at once unless a hook stands in for them.

#include "ui/Application.h"
#include "ui/ErrorText.h"
#include "ui/Form.h"

namespace ui {

Application::Application() = default;
Application::~Application() = default;

void Application::Initialize(const char*) {}

void Application::SetTitle(const std::string& title) {
  title_ = title;
}

void Application::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->Show();
  // Without a user, the loop ends when nothing is left to do.
  while (!terminated_ && !tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    RunTask(task);
  }
  mainForm_->Destroy();
}

void Application::ProcessMessages() {
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    RunTask(task);
  }
}

void Application::Terminate() {
  terminated_ = true;
}

void Application::Post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
}

void Application::ShowException(const std::exception_ptr& error) noexcept {
  try {
    MessageBox(nullptr, ErrorDisplayText(ErrorMessage(error)), title_, kMbOk | kMbIconError);
  } catch (...) {
  }
}

int Application::ShowBox(void*, const std::string&, const std::string&, unsigned) {
  return kIdOk;
}

int Application::ScreenWidth() const {
  return screenWidth_;
}
int Application::ScreenHeight() const {
  return screenHeight_;
}

void Application::SetScreenSize(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

}  // namespace ui

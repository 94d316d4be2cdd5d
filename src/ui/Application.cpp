#include "ui/Application.h"

#include "rtl/Exception.h"
#include "ui/ErrorText.h"
#include "ui/Form.h"

namespace ui {

std::string ErrorDisplayText(const std::string& message) {
  // The code is compared as an unsigned byte: a text ending in a letter
  // beyond ASCII ends in a UTF-8 byte above 127, so it gets the full stop like
  // the Latin ones.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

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

void Application::CreateForm(Form& form) {
  if (mainForm_ == nullptr) mainForm_ = &form;
  form.Create();
}

int Application::MessageBox(void* owner, const std::string& text, const std::string& caption,
                            unsigned type) {
  if (messageBoxHook_) return messageBoxHook_(owner, text, caption, type);
  return ShowBox(owner, text, caption, type);
}

}  // namespace ui

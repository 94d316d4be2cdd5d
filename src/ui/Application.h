#pragma once
// The application object: the title, the message loop, the processing of
// pending messages, the terminated flag and the error display. It owns the
// window backend its forms and controls use, and the hidden "TApplication"
// window that carries the program's one taskbar button.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "rtl/MessagePump.h"
#include "ui/WindowBackend.h"

namespace ui {

class Form;

inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr int kIdOk = 1;

/// The error display's text: the message, with "." appended when it is not
/// empty and its last character's code is above that of "." (46).
std::string ErrorDisplayText(const std::string& message);

class Application : public rtl::MessagePump {
 public:
  /// Stands in for the message-box call itself (owner window, UTF-8 texts,
  /// MB_* type); returns the button pressed.
  using MessageBoxHook = std::function<int(void* owner, const std::string& text,
                                           const std::string& caption, unsigned type)>;

  /// windows: Win32Windows() for real windows, MemoryWindows() for none.
  explicit Application(std::unique_ptr<WindowBackend> windows);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application() override;

  /// Creates the application window of the given class; call once before
  /// any form.
  void Initialize(const char* windowClass = "TApplication");

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  /// Creates the form's window (its create handler runs inside); the first
  /// form created becomes the main form.
  void CreateForm(Form& form);
  Form* MainForm() const { return mainForm_; }

  /// Shows the main form, dispatches messages until terminated, then
  /// destroys the main form.
  void Run();

  void ProcessMessages() override;
  bool Terminated() const override { return terminated_; }
  /// Tells the loop to end: sets the flag and posts the quit message.
  void Terminate();

  /// Queues a task that runs as a message would, under the error display.
  void Post(std::function<void()> task);

  /// The error display: a stop-icon box titled with Title(), every window of
  /// the program disabled while it shows, the active window and the focus
  /// restored afterwards. Never throws.
  void ShowException(const std::exception_ptr& error) noexcept;

  /// Runs f; an error that leaves it goes to the error display. True when f
  /// returned normally. This is the boundary no exception crosses.
  template <class F>
  bool Guard(F&& f) noexcept {
    std::exception_ptr error;
    try {
      f();
      return true;
    } catch (...) {
      error = std::current_exception();
    }
    ShowException(error);
    return false;
  }

  /// A modal message box, through the hook when one is set.
  int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned type);
  void SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook_ = std::move(hook); }

  /// Stands in for the text query's dialog (owner window, the query);
  /// returns whether OK was pressed.
  using QueryTextHook = std::function<bool(void* owner, TextQuery& query)>;
  /// A modal text query, through the hook when one is set; true on OK.
  bool QueryText(void* owner, TextQuery& query);
  void SetQueryTextHook(QueryTextHook hook) { queryTextHook_ = std::move(hook); }

  /// Size of the primary display in pixels (SM_CXSCREEN, SM_CYSCREEN).
  int ScreenWidth() const { return windows_->ScreenWidth(); }
  int ScreenHeight() const { return windows_->ScreenHeight(); }

  void* Handle() const { return handle_; }                    // the "TApplication" window
  void* Icon() const { return windows_->ApplicationIcon(); }  // HICON on Win32
  WindowBackend& Windows() const { return *windows_; }

  /// For the backend's loop: runs the oldest posted task under the error
  /// display; false when none is waiting.
  bool RunPostedTask();

 private:
  std::unique_ptr<WindowBackend> windows_;
  std::string title_;
  Form* mainForm_ = nullptr;
  bool terminated_ = false;
  void* handle_ = nullptr;
  MessageBoxHook messageBoxHook_;
  QueryTextHook queryTextHook_;
  std::deque<std::function<void()>> tasks_;  // what Post queued, oldest first
};

}  // namespace ui

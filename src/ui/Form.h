#pragma once
// A top-level window with child controls, created from a design given in
// pixels at 96 dpi and scaled to the screen's density. Handlers are callbacks;
// an error that leaves one goes to the application's error display.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/Component.h"
#include "ui/WindowBackend.h"

namespace ui {

class Application;
class Control;

enum class CloseAction { caNone, caHide, caFree, caMinimize };

struct FormDesign {
  const char* windowClass = "TForm";
  std::string caption;
  int left = 0;  // outer top-left, screen pixels; the window opens exactly there
  int top = 0;
  int clientWidth = 0;  // design pixels
  int clientHeight = 0;
};

class Form : public Component, private FormWindowEvents {
 public:
  Form(Application& application, FormDesign design);
  /// A derived form calls Destroy() in its own destructor, while its
  /// controls and handlers still exist.
  ~Form() override;

  std::function<void(Component* sender)> OnCreate;
  std::function<void(Component* sender)> OnDestroy;
  std::function<void(Component* sender, CloseAction& action)> OnClose;
  /// The Windows session is ending (log off, shut down): no close request
  /// and no further message follows.
  std::function<void(Component* sender)> OnEndSession;

  /// Creates the hidden window, then the controls in creation order, then
  /// runs OnCreate. An error from OnCreate goes to the error display and the
  /// window stays.
  void Create();
  /// Shows the window where Left/Top say and focuses the first control in
  /// tab order.
  void Show();
  /// A close request: OnClose with the default action; for the main form the
  /// application then terminates. An error from OnClose abandons the close.
  void Close();
  /// Runs OnEndSession. An error from it is dropped: no box can be shown
  /// while the session ends.
  void EndSession();
  /// Runs OnDestroy once, then takes the window and its controls down.
  void Destroy();

  bool Created() const { return handle_ != nullptr; }
  bool Visible() const;
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int Left() const;  // outer rectangle, screen pixels
  int Top() const;
  void SetLeft(int left);
  void SetTop(int top);
  int Width() const;
  int Height() const;
  int ClientWidth() const;
  int ClientHeight() const;

  /// A message box owned by this window (modal to it).
  int MessageBox(const std::string& text, const std::string& caption, unsigned type);
  /// A text query owned by this window (modal to it); true on OK.
  bool QueryText(TextQuery& query);

  /// An item of the window's system menu (Alt+Space), appended when the
  /// window is created; onClick runs, under the error display, when it is
  /// chosen. id: a multiple of 16 below 0xF000. Call before Create.
  void AddSystemMenuItem(int id, std::string text, std::function<void(Component*)> onClick);
  /// Chooses the item as a user would; nothing before the window exists.
  void ChooseSystemMenuItem(int id);

  Application& App() const { return application_; }
  void* Handle() const { return handle_; }  // HWND on Win32
  const std::vector<Control*>& Controls() const { return controls_; }
  /// Design pixels to screen pixels (the scale the window took from its
  /// font), rounded to the nearest pixel.
  int Scale(int designPixels) const;
  Bounds Scale(const Bounds& design) const;

 protected:
  /// Registers the controls in creation order (also their stacking and tab
  /// order). Call once from the derived form's constructor.
  void AddControls(std::initializer_list<Control*> creationOrder);

 private:
  friend class Control;
  void WindowCommand(void* child, int notifyCode) noexcept override;
  void WindowCloseRequest() noexcept override { Close(); }
  void WindowEndSession() noexcept override { EndSession(); }
  void WindowDestroying() noexcept override { RunDestroyHandler(); }
  void WindowDestroyed() noexcept override { ForgetHandles(); }
  bool WindowSystemCommand(int id) noexcept override;
  WindowBackend& Windows() const;
  void DestroyHandle();
  void RunDestroyHandler() noexcept;
  /// A WM_COMMAND notification from a child window, reflected to its control.
  void Reflect(void* child, int notifyCode);
  /// The window is gone: no handle is left in the form or its controls.
  void ForgetHandles() noexcept;

  Application& application_;
  FormDesign design_;
  std::vector<Control*> controls_;
  struct MenuItem {
    int id;
    std::string text;
    std::function<void(Component*)> onClick;
  };
  std::vector<MenuItem> menuItems_;
  std::string caption_;
  int left_;
  int top_;
  bool destroyHandlerRan_ = false;
  bool tearingDown_ = false;
  LayoutScale scale_;
  void* handle_ = nullptr;
};

}  // namespace ui

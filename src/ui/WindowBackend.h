#pragma once
// The seam under the window layer: the few things its classes ask of a window
// system. Win32Windows() drives real windows; MemoryWindows() keeps the same
// state in memory, so the form's rules run without a display. The application
// is given one when it is constructed; its forms and controls use that one.
// A window is an opaque handle (an HWND on Win32), never null while it lives.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Component.h"

namespace ui {

class Application;
class Form;

/// The notification a button or check box sends its parent when clicked
/// (BN_CLICKED).
inline constexpr int kBnClicked = 0;

/// What a child window is.
enum class ChildKind { kPushButton, kCheckBox, kDropList, kEdit, kStatic };

/// Design pixels to screen pixels: multiplied by num, divided by den.
struct LayoutScale {
  int num = 1;
  int den = 1;
};

/// A control's texts, for the font of its form to show and its layout to
/// fit.
struct ChildTexts {
  ChildKind kind = ChildKind::kStatic;
  int designWidth = 0;
  std::vector<std::string> texts;
};

/// What a form's window is made from.
struct FormWindowSpec {
  const char* windowClass = "TForm";
  std::string caption;
  int left = 0;  // outer top-left, screen pixels
  int top = 0;
  int clientWidth = 0;  // design pixels
  int clientHeight = 0;
  void* owner = nullptr;  // the application's window
  std::vector<ChildTexts> children;
};

/// A form's window as the backend made it: null when it could not be made,
/// and the scale its layout takes from its font.
struct FormWindow {
  void* handle = nullptr;
  LayoutScale scale;
};

/// What a form's window tells its form, from inside the window's callbacks.
/// None of them throws.
class FormWindowEvents {
 public:
  /// A notification from a child window (WM_COMMAND).
  virtual void WindowCommand(void* child, int notifyCode) noexcept = 0;
  /// A close request (the close box, Alt+F4).
  virtual void WindowCloseRequest() noexcept = 0;
  /// The session ends; no close request follows.
  virtual void WindowEndSession() noexcept = 0;
  /// The window is being destroyed; its children still exist.
  virtual void WindowDestroying() noexcept = 0;
  /// The window and its children are gone.
  virtual void WindowDestroyed() noexcept = 0;
  /// An item of the window's system menu was chosen (WM_SYSCOMMAND); false
  /// when it is none of the form's own, which the system then handles.
  virtual bool WindowSystemCommand(int id) noexcept = 0;

 protected:
  ~FormWindowEvents() = default;
};

/// A question for one line of text (a modal dialog: the prompt, an edit
/// with the text, OK and Cancel). Texts are UTF-8.
struct TextQuery {
  std::string caption;
  std::string prompt;
  std::string text;       // shown first; what was typed when OK is pressed
  int maxLength = 0;      // the edit's typing limit, 0 for none
  bool readOnly = false;  // shown, not to be changed
  std::string cancelText = "Cancel";
};

/// What a child window is made from.
struct ChildWindowSpec {
  ChildKind kind = ChildKind::kStatic;
  void* parent = nullptr;  // the form's window
  int id = 0;
  Bounds bounds;  // client pixels of the parent, scaled
  std::string text;
  bool visible = true;
  bool tabStop = false;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // The application window and the message loop.

  /// Creates the hidden window that stands for the program (its taskbar
  /// button on Win32); null when it cannot be made.
  virtual void* CreateApplicationWindow(Application& app, const char* windowClass) = 0;
  /// The program's icon (HICON on Win32), null when there is none.
  virtual void* ApplicationIcon() const = 0;
  virtual void ShowApplicationWindow(void* window) = 0;
  /// Waits for one message and dispatches it; false once the loop is over.
  virtual bool HandleMessage(Application& app) = 0;
  /// Dispatches what is pending; false when a quit request was among it.
  virtual bool ProcessMessages(Application& app) = 0;
  /// Asks the loop to end (WM_QUIT).
  virtual void PostQuit() = 0;
  /// A task waits in the application's queue: have the loop run it.
  virtual void WakeForTask(void* appWindow) = 0;
  /// Runs show with the program's other windows disabled, then enables them
  /// again and gives back the activation and the focus.
  virtual void RunModal(void* appWindow, const std::function<void()>& show) = 0;
  /// A message box (UTF-8 texts, MB_* type); the button pressed.
  virtual int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                             unsigned type) = 0;
  /// The primary display in pixels.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // Forms.

  /// Creates the form's window, hidden; its events go to events while it
  /// lives.
  virtual FormWindow CreateForm(const FormWindowSpec& spec, FormWindowEvents& events) = 0;
  /// Shows the form and focuses its first control in tab order.
  virtual void ShowForm(Form& form) = 0;
  /// The outer rectangle in screen pixels.
  virtual Bounds WindowRect(void* window) const = 0;
  /// The client area's size (left and top are 0).
  virtual Bounds ClientRect(void* window) const = 0;
  virtual void Move(void* window, int left, int top) = 0;
  /// Appends an item to the form's system menu (Alt+Space), after a
  /// separator before the first; id is a multiple of 16 below 0xF000.
  virtual void AddSystemMenuItem(void* window, int id, const std::string& text) = 0;
  /// Chooses an item of the form's system menu as a user would.
  virtual void ChooseSystemMenuItem(void* window, int id) = 0;
  /// Asks for a line of text in a modal dialog owned by the form; true when
  /// OK was pressed (query.text then holds the text).
  virtual bool QueryText(void* owner, TextQuery& query) = 0;

  // Child windows, and what any window has.

  /// Creates a control's window on its form; null when it cannot be made.
  virtual void* CreateChild(const ChildWindowSpec& spec) = 0;
  /// Destroys the window and its children.
  virtual void Destroy(void* window) = 0;
  /// The window's text or caption, UTF-8.
  virtual std::string Text(void* window) const = 0;
  virtual void SetText(void* window, const std::string& text) = 0;
  /// The window's own visibility flag (not its parent's).
  virtual bool Visible(void* window) const = 0;
  virtual void SetVisible(void* window, bool visible) = 0;
  virtual bool Checked(void* window) const = 0;
  /// Sets the tick state without a notification.
  virtual void SetChecked(void* window, bool checked) = 0;
  /// Clicks a button or check box as a user would (BM_CLICK): a check box
  /// toggles, then kBnClicked reaches the control through its form.
  virtual void Click(void* window) = 0;
  /// Fills a drop list of the given width and closed height (screen pixels)
  /// and sizes it so the open list shows dropDownCount rows.
  virtual void SetItems(void* list, const std::vector<std::string>& items, int dropDownCount,
                        int width, int closedHeight) = 0;
  /// The chosen item, -1 for none; -1 clears the choice.
  virtual int Selection(void* window) const = 0;
  virtual void SetSelection(void* window, int index) = 0;
  /// The edit's limit for typing and pasting; 0 for none.
  virtual void SetTextLimit(void* window, int maxLength) = 0;
};

/// Windows in memory: a 1024 x 768 screen, forms with a fixed frame (3-pixel
/// borders and a 22-pixel caption) at a scale of 1, message boxes that
/// answer OK, and a loop that ends when no posted task is left.
std::unique_ptr<WindowBackend> MemoryWindows();

#ifdef _WIN32
/// Real windows through user32, the common controls and GDI.
std::unique_ptr<WindowBackend> Win32Windows();
#endif

}  // namespace ui

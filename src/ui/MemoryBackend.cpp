// The window backend in memory: each window is a record of what a real one
// would hold, so the classes above read and write the same state as on Win32.

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/WindowBackend.h"

namespace ui {

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 28;

struct MemoryWindow {
  ChildKind kind = ChildKind::kStatic;
  FormWindowEvents* events = nullptr;  // a form's
  MemoryWindow* parent = nullptr;      // null for a top-level window
  std::string text;
  bool visible = false;
  bool checked = false;
  std::vector<std::string> items;
  std::vector<int> menuItems;  // a form's own system menu items
  int selection = -1;
  Bounds outer;
  Bounds client;
};

MemoryWindow& Window(void* handle) {
  return *static_cast<MemoryWindow*>(handle);
}

}  // namespace

class MemoryBackend final : public WindowBackend {
 public:
  void* CreateApplicationWindow(Application& app, const char*) override {
    MemoryWindow& window = Add(nullptr);
    window.text = app.Title();
    return &window;
  }
  void* ApplicationIcon() const override { return nullptr; }
  void ShowApplicationWindow(void*) override {}
  // Without a user, the loop ends when nothing is left to do.
  bool HandleMessage(Application& app) override { return app.RunPostedTask(); }
  bool ProcessMessages(Application& app) override {
    while (app.RunPostedTask()) {
    }
    return true;
  }
  void PostQuit() override {}
  void WakeForTask(void*) override {}
  void RunModal(void*, const std::function<void()>& show) override { show(); }
  int ShowMessageBox(void*, const std::string&, const std::string&, unsigned) override {
    return kIdOk;
  }
  int ScreenWidth() const override { return kScreenWidth; }
  int ScreenHeight() const override { return kScreenHeight; }

  FormWindow CreateForm(const FormWindowSpec& spec, FormWindowEvents& events) override {
    MemoryWindow& window = Add(nullptr);
    window.events = &events;
    window.text = spec.caption;
    window.client = {0, 0, spec.clientWidth, spec.clientHeight};
    window.outer = {spec.left, spec.top, spec.clientWidth + kFrameWidth,
                    spec.clientHeight + kFrameHeight};
    return {&window, LayoutScale{}};
  }
  void ShowForm(Form& form) override { Window(form.Handle()).visible = true; }
  Bounds WindowRect(void* window) const override { return Window(window).outer; }
  Bounds ClientRect(void* window) const override { return Window(window).client; }
  void Move(void* window, int left, int top) override {
    Window(window).outer.left = left;
    Window(window).outer.top = top;
  }

  void AddSystemMenuItem(void* window, int id, const std::string&) override {
    Window(window).menuItems.push_back(id);
  }
  void ChooseSystemMenuItem(void* handle, int id) override {
    const MemoryWindow& window = Window(handle);
    if (window.events == nullptr) return;
    for (int item : window.menuItems)
      if (item == id) window.events->WindowSystemCommand(id);
  }
  // Without a user, every question is cancelled.
  bool QueryText(void*, TextQuery&) override { return false; }

  void* CreateChild(const ChildWindowSpec& spec) override {
    MemoryWindow& window = Add(&Window(spec.parent));
    window.kind = spec.kind;
    window.text = spec.text;
    window.visible = spec.visible;
    return &window;
  }
  void Destroy(void* handle) override {
    // Children go with their parent, as DestroyWindow takes them.
    std::erase_if(windows_, [handle](const std::unique_ptr<MemoryWindow>& window) {
      return window.get() == handle || window->parent == handle;
    });
  }
  std::string Text(void* window) const override { return Window(window).text; }
  void SetText(void* window, const std::string& text) override { Window(window).text = text; }
  bool Visible(void* window) const override { return Window(window).visible; }
  void SetVisible(void* window, bool visible) override { Window(window).visible = visible; }
  bool Checked(void* window) const override { return Window(window).checked; }
  void SetChecked(void* window, bool checked) override { Window(window).checked = checked; }
  void Click(void* handle) override {
    MemoryWindow& window = Window(handle);
    if (window.kind != ChildKind::kPushButton && window.kind != ChildKind::kCheckBox) return;
    if (window.kind == ChildKind::kCheckBox) window.checked = !window.checked;
    // As the form's window procedure does with WM_COMMAND.
    window.parent->events->WindowCommand(handle, kBnClicked);
  }
  void SetItems(void* list, const std::vector<std::string>& items, int, int, int) override {
    Window(list).items = items;
  }
  int Selection(void* window) const override { return Window(window).selection; }
  void SetSelection(void* handle, int index) override {
    MemoryWindow& window = Window(handle);
    window.selection = index >= 0 && index < static_cast<int>(window.items.size()) ? index : -1;
  }
  void SetTextLimit(void*, int) override {}  // nothing types into these windows

 private:
  MemoryWindow& Add(MemoryWindow* parent) {
    windows_.push_back(std::make_unique<MemoryWindow>());
    windows_.back()->parent = parent;
    return *windows_.back();
  }

  std::vector<std::unique_ptr<MemoryWindow>> windows_;
};

std::unique_ptr<WindowBackend> MemoryWindows() {
  return std::make_unique<MemoryBackend>();
}

}  // namespace ui

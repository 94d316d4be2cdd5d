#pragma once
// Base of the child controls: an id, a design rectangle, a text and a
// visibility of its own. Before its form creates the window, and always in the
// headless backend, the state lives in the object.

#include <string>

#include "ui/Component.h"

namespace ui {

class Form;

class Control : public Component {
 public:
  ~Control() override;

  int Id() const { return id_; }
  const Bounds& DesignBounds() const { return design_; }
  /// The control's own visibility flag (not the parent's).
  bool Visible() const;
  void SetVisible(bool visible);
  /// Caption or text, UTF-8.
  std::string Text() const;
  void SetText(const std::string& text);
  bool TabStop() const { return tabStop_; }
  void* Handle() const { return handle_; }  // HWND on Win32

 protected:
  Control(Form& parent, int id, Bounds design, std::string text, bool tabStop);
  Form& Parent() const { return parent_; }
  /// Creates the window from the design state (backend).
  virtual void CreateHandle() = 0;
  /// A WM_COMMAND notification reflected to the control by its parent.
  virtual void Command(int /*notifyCode*/) {}
  /// Win32: creates the child window with the scaled design rectangle, the
  /// form's font and the id; height overrides the design height when > 0.
  void CreateChild(const wchar_t* windowClass, unsigned long style, unsigned long exStyle,
                   int height = 0);

  std::string text_;
  bool visible_ = true;
  void* handle_ = nullptr;

 private:
  friend class Form;
  friend struct FormWindow;
  void DestroyHandle();  // backend; nothing when there is no window

  Form& parent_;
  int id_;
  Bounds design_;
  bool tabStop_;
};

}  // namespace ui

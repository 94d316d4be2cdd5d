#pragma once
// Base of the child controls: an id, a design rectangle, a text and a
// visibility of its own. Before its form creates the window the state lives
// in the object; afterwards in the window, through the application's backend.

#include <string>
#include <vector>

#include "ui/Component.h"
#include "ui/WindowBackend.h"

namespace ui {

class Form;

class Control : public Component {
 public:
  ~Control() override;

  int Id() const { return id_; }
  ChildKind Kind() const { return kind_; }
  const Bounds& DesignBounds() const { return design_; }
  /// The control's own visibility flag (not the parent's).
  bool Visible() const;
  void SetVisible(bool visible);
  /// Caption or text, UTF-8.
  std::string Text() const;
  void SetText(const std::string& text);
  bool TabStop() const { return tabStop_; }
  /// Texts the control will show later (a result line's), so that the
  /// form's font has their glyphs too; call before the form is created.
  void ShowsLater(std::vector<std::string> texts) { later_ = std::move(texts); }
  /// Its own texts and those it will show later: the form's font is chosen
  /// for them.
  std::vector<std::string> DesignTexts() const;
  void* Handle() const { return handle_; }  // HWND on Win32

 protected:
  Control(Form& parent, ChildKind kind, int id, Bounds design, std::string text, bool tabStop);
  Form& Parent() const { return parent_; }
  WindowBackend& Windows() const;
  /// Creates the window from the design state.
  virtual void CreateHandle() = 0;
  /// Creates the child window; false when there is none.
  bool CreateChild();
  /// What the control shows from its design on: its text, or a list's
  /// items.
  virtual std::vector<std::string> OwnTexts() const { return {text_}; }
  /// A WM_COMMAND notification reflected to the control by its parent.
  virtual void Command(int /*notifyCode*/) {}

  void* handle_ = nullptr;

 private:
  friend class Form;
  void DestroyHandle();

  Form& parent_;
  ChildKind kind_;
  int id_;
  Bounds design_;
  std::string text_;
  std::vector<std::string> later_;
  bool visible_ = true;
  bool tabStop_;
};

}  // namespace ui

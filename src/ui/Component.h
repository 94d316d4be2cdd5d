#pragma once
// What the window's parts have in common: each is an event's sender, and each
// control has a rectangle in client pixels of the 96-dpi design.

namespace ui {

/// Anything that raises an event; handed to handlers as their sender.
class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;
};

/// A rectangle in pixels: left and top edge, width and height.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

}  // namespace ui

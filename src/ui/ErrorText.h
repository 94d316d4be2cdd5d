#pragma once
// Inside the window layer: the message an error carries, for the error display.

#include <exception>
#include <string>

namespace ui {

/// The message of an rtl::Exception or std::exception; "Unknown error" for
/// anything else. Never throws.
std::string ErrorMessage(const std::exception_ptr& error) noexcept;

}  // namespace ui

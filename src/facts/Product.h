#pragma once
// The product's name and the places in Windows named after it: the settings'
// registry keys and the Application event log's source. The name is written
// here once; every key is built from it at compile time. A plain header,
// includable anywhere.

#include <array>
#include <cstddef>
#include <string_view>

namespace facts {

namespace detail {

// The parts one after the other, in static storage with a zero after them
// (so .data() may go to a call that wants a C string).
template <const std::string_view&... Parts>
struct Joined {
  static constexpr std::size_t kSize = (Parts.size() + ...);
  static constexpr std::array<char, kSize + 1> kText = [] {
    std::array<char, kSize + 1> text{};
    std::size_t at = 0;
    for (const std::string_view part : {Parts...}) {
      for (const char c : part) text[at++] = c;
    }
    return text;
  }();
  static constexpr std::string_view kView{kText.data(), kSize};
};

inline constexpr std::string_view kSoftware = "SOFTWARE\\";
inline constexpr std::string_view kPolicies = "SOFTWARE\\Policies\\";
inline constexpr std::string_view kOptions = "\\Options";
inline constexpr std::string_view kApplicationLog =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

}  // namespace detail

/// The window's caption, the message boxes' title, the outcome line's
/// prefix.
inline constexpr std::string_view kProductName = "Zelvane";

/// Under HKEY_CURRENT_USER: the seven settings and the user's time server
/// name.
inline constexpr std::string_view kOptionsKey =
    detail::Joined<detail::kSoftware, kProductName, detail::kOptions>::kView;
/// Under HKEY_LOCAL_MACHINE: the administrator's (Group Policy) time server
/// name.
inline constexpr std::string_view kPolicyKey =
    detail::Joined<detail::kPolicies, kProductName>::kView;

/// The Application event log's source, and its key under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kEventSource = kProductName;
inline constexpr std::string_view kEventSourceKey =
    detail::Joined<detail::kApplicationLog, kEventSource>::kView;

}  // namespace facts

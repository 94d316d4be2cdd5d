#pragma once
// The longest host name the program takes: a DNS name's 255 characters, and
// what the resolver's 256-byte name buffer holds with its zero byte. The
// proxy field's typing limit, the stored time server name and the lookups
// keep to it. A plain header, includable anywhere.

#include <cstddef>

namespace facts {

inline constexpr std::size_t kMaxHostName = 255;

}  // namespace facts

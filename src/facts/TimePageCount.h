#pragma once
// Where the time page carries its instant: the milliseconds since 1970-01-01
// UTC stand between the first kCountStart of the whole reply and the next
// kCountEnd. The client cuts the count out there and the time server writes
// it there. A plain header, includable anywhere.

#include <string_view>

namespace facts {

inline constexpr std::string_view kCountStart = "parseFloat(";
inline constexpr std::string_view kCountEnd = "))";

}  // namespace facts

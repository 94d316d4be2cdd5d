#pragma once
// The text-to-integer rule shared by the proxy port and the settings store:
// leading spaces (code 32 only), then either an optional sign and decimal
// digits within the 32-bit signed range, or a prefix "$", "x", "X", "0x" or
// "0X" and hexadecimal digits that fit in 32 bits, taken as signed. Nothing
// may follow the digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

/// The integer the text holds, or nothing when it breaks the rule.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

/// The integer the text holds; raises EConvertError with
/// "'%s' is not a valid integer value" when it breaks the rule.
std::int32_t StrToInt(std::string_view text);

/// The integer as plain decimal text: "-" for negatives, nothing else.
std::string IntToStr(std::int32_t value);

}  // namespace rtl

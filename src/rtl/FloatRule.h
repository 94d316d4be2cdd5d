#pragma once
// The text-to-float rule of the reply count: blanks (code 32 only), an
// optional sign, decimal digits, optionally the decimal separator and more
// digits, optionally "E" or "e", an optional sign and digits (none counts as
// 0), blanks, the end. At least one digit or the separator must follow the
// sign. The separator is matched byte for byte (a separator beyond ASCII is
// several UTF-8 bytes). The text is read up to its first zero byte. A number beyond the range
// of the 80-bit extended type fails; one below its smallest step becomes 0.

#include <optional>
#include <string_view>

#include "rtl/FormatSettings.h"

namespace rtl {

/// The number the text holds, or nothing when it breaks the rule.
std::optional<long double> TryStrToFloat(std::string_view text, std::string_view decimalSeparator);

/// The number the text holds; raises EConvertError with
/// "'%s' is not a valid floating point value" when it breaks the rule.
long double StrToFloat(std::string_view text, std::string_view decimalSeparator =
                                                  CurrentFormatSettings().decimalSeparator);

}  // namespace rtl

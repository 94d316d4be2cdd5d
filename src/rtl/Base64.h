#pragma once
// Base64 (RFC 4648, the standard alphabet, padded), as HTTP authentication
// carries its credentials and its security tokens.

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

/// The bytes in base64, padded with "=" to a multiple of four characters.
std::string Base64Encode(std::string_view bytes);

/// The bytes of a padded base64 text; nothing for a character outside the
/// alphabet, a length that is no multiple of four or padding before the end.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace rtl

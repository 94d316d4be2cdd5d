#pragma once
// The web time server an exchange asks.

#include <string>

namespace timesync {

/// The name chosen by policy or by the user, or the program's own when none
/// is (empty) or the chosen one is longer than a host name can be.
std::string TimeServerName(const std::string& chosen);

/// "http://HOST/time/...?...": the time page's URL, as a PAC script sees it.
std::string TimePageUrl(const std::string& host);

}  // namespace timesync

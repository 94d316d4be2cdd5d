#pragma once
// The proxy's address and port where nothing is stored: the form's design
// values, the settings store's defaults and the unattended run's. A plain
// header, includable anywhere.

namespace facts {

inline constexpr char kDefaultProxyAddress[] = "10.10.2.3";
inline constexpr char kDefaultProxyPort[] = "3128";  // as Edit3 holds it: text

}  // namespace facts

#pragma once
// The web time page's path, as the client asks for it and the time server
// serves it (the server answers it with any query). A plain header with no
// dependencies beyond the standard library, includable from the time server.

#include <string_view>

namespace facts {

inline constexpr std::string_view kTimePagePath = "/time/scripts/clock-8/runner.php";
/// The query the client sends after the path.
inline constexpr std::string_view kTimePageQuery = "?tz=europe_bucharest";

}  // namespace facts

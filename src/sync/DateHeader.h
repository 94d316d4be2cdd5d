#pragma once
// A web server's Date header as a time source: the three forms of HTTP-date
// that HTTP/1.1 tells a recipient to accept, and which replies carry the
// server's own clock.

#include <cstdint>
#include <optional>
#include <string_view>

namespace timesync {

/// Seconds since 1970-01-01 00:00 UTC of an HTTP-date: IMF-fixdate
/// ("Sun, 06 Nov 1994 08:49:37 GMT"), the RFC 850 form
/// ("Sunday, 06-Nov-94 08:49:37 GMT") or asctime ("Sun Nov  6 08:49:37 1994"),
/// each exactly as its grammar writes it (names in their case, GMT only).
/// Nothing for any other text, a day the month does not have, a day name that
/// is not the date's, or second 60: a leap second has no place on the clock
/// being set, whose minutes all have 60 seconds. The RFC 850 form's two-digit
/// year is the latest year with those digits at most 50 years after
/// referenceYear.
std::optional<std::int64_t> ParseHttpDate(std::string_view text, int referenceYear);

/// Whether a reply of this status comes from the web server itself, whose
/// Date is its clock: 2xx, 3xx, and 404 or 405 from a server without the
/// time page. A proxy writes its own errors (407, 400, 403, 5xx), with its
/// own clock or a cached one.
bool IsServersOwnStatus(int status);

/// The server's second from one reply: its status is the server's own, its
/// Date an HTTP-date, and no cache held it (no Age, or Age 0). Nothing
/// otherwise.
std::optional<std::int64_t> DateSample(int status, std::optional<std::string_view> date,
                                       std::optional<std::string_view> age, int referenceYear);

}  // namespace timesync

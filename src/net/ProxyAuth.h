#pragma once
// Answering a proxy's 407: the challenges of its Proxy-Authenticate fields,
// the scheme chosen of those offered, and the Basic credentials. No sockets
// and no platform calls here.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

/// The schemes the program answers, weakest first.
enum class AuthScheme { None, Basic, Ntlm, Negotiate };

/// One challenge of a Proxy-Authenticate field.
struct AuthChallenge {
  std::string scheme;  // as the proxy wrote it
  /// The token68 after the scheme (a handshake's security token, base64),
  /// empty when the challenge carries parameters or nothing.
  std::string token;
  /// name=value parameters (realm="..."), names in lower case, values unquoted.
  std::vector<std::pair<std::string, std::string>> params;
};

/// Every challenge of the fields, in order. A field may hold several,
/// separated by commas ("Basic realm="x", NTLM"); quoted strings may hold
/// commas and escaped characters. Text that fits no challenge is skipped.
std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string_view>& fieldValues);

/// The scheme a challenge names (in any case); None for one not answered.
AuthScheme SchemeOf(const AuthChallenge& challenge);

/// The strongest of the schemes offered that is not excluded: Negotiate,
/// then NTLM, then Basic; None when none is left.
AuthScheme ChooseScheme(const std::vector<AuthChallenge>& challenges,
                        const std::vector<AuthScheme>& excluded = {});

/// The first challenge of that scheme, or null.
const AuthChallenge* FindChallenge(const std::vector<AuthChallenge>& challenges, AuthScheme scheme);

/// The scheme's name as a Proxy-Authorization field writes it ("NTLM").
std::string_view SchemeName(AuthScheme scheme);

/// The Proxy-Authorization header line for Basic: "user:password" in UTF-8,
/// base64.
std::string BasicAuthorization(std::string_view user, std::string_view password);

/// The Proxy-Authorization header line carrying a security token.
std::string TokenAuthorization(AuthScheme scheme, std::string_view token);

}  // namespace net

#pragma once
// One NTLM or Negotiate handshake over the SSPI seam: the tokens a client
// sends, leg by leg, and the handles it holds until the handshake ends.

#include <optional>
#include <string>
#include <string_view>

#include "net/SspiApi.h"

namespace net {

class SspiHandshake {
 public:
  /// package: u"NTLM" or u"Negotiate"; target: the service principal name
  /// ("HTTP/proxy.example").
  SspiHandshake(SspiApi& api, std::u16string package, std::u16string target);
  ~SspiHandshake();
  SspiHandshake(const SspiHandshake&) = delete;
  SspiHandshake& operator=(const SspiHandshake&) = delete;

  /// The first token: with the logged-on user's credentials when identity is
  /// null, else with the identity's. Nothing when the credentials cannot be
  /// had or the package refuses; Status() says why.
  std::optional<std::string> Start(const SspiIdentity* identity);

  /// The next token, from the peer's; nothing when the package refuses it
  /// or the handshake was not started.
  std::optional<std::string> Next(std::string_view peerToken);

  /// The last call's status.
  SecStatus Status() const { return status_; }

 private:
  void Release();

  SspiApi& api_;
  std::u16string package_;
  std::u16string target_;
  SecHandle credentials_;
  SecHandle context_;
  SecStatus status_ = kSecEOk;
};

/// A user name as SSPI's identity: "DOMAIN\user" split at the backslash;
/// any other ("user", "user@example.org", which SSPI reads itself) whole,
/// with an empty domain.
SspiIdentity IdentityOf(std::u16string_view user, std::u16string_view password);

}  // namespace net

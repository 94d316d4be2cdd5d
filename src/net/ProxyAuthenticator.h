#pragma once
// The answers to a proxy that asks who the user is (407): which scheme,
// with whose credentials, leg by leg, and when to give up. First the
// logged-on user's own credentials through SSPI (single sign-on, Negotiate
// or NTLM), then the stored credential, then one the user types; each is
// tried once, and a handshake never runs longer than a few legs, so that a
// proxy refusing everything costs a few requests, not a loop.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/ProxyAuth.h"
#include "net/SspiApi.h"

namespace net {

class SspiHandshake;

/// A user name and password, UTF-8.
struct ProxyLogin {
  std::string user;
  std::string password;
};

/// Where the credentials come from.
class ProxyCredentials {
 public:
  virtual ~ProxyCredentials() = default;
  /// The credential stored for this proxy, if any.
  virtual std::optional<ProxyLogin> Stored() = 0;
  /// Asks the user; nothing when no one can be asked or the user cancelled.
  virtual std::optional<ProxyLogin> Ask() = 0;
  /// The proxy took (true) or refused (false) what Ask gave.
  virtual void Confirm(bool accepted) = 0;
};

class ProxyAuthenticator {
 public:
  /// sspi may be null (no SSPI: Basic only). spn names the proxy for
  /// Negotiate's Kerberos ("HTTP/proxy.example").
  ProxyAuthenticator(SspiApi* sspi, ProxyCredentials& credentials, std::u16string spn);
  ~ProxyAuthenticator();
  ProxyAuthenticator(const ProxyAuthenticator&) = delete;
  ProxyAuthenticator& operator=(const ProxyAuthenticator&) = delete;

  /// After a 407 with these Proxy-Authenticate values, on a connection that
  /// stays open (kept) or not: the Proxy-Authorization line of the next
  /// request, or nothing when every try is spent.
  std::optional<std::string> Answer(const std::vector<std::string_view>& proxyAuthenticate,
                                    bool kept);
  /// The line Answer gave continues a handshake: it must go on the
  /// connection that carried the 407.
  bool Continues() const { return continues_; }
  /// The reply to the last answer was no 407: the proxy took it.
  void Accepted();

  /// Once the proxy took an answer, the further requests of the exchange
  /// (the Date search's, a request on a new connection) go with the
  /// credential that worked, never with another or a prompt.
  /// Basic: the line every further request carries; nothing for NTLM and
  /// Negotiate (they authenticate the connection) or before Accepted.
  std::optional<std::string> EveryRequest() const;
  /// NTLM and Negotiate on a new connection: the first line of a new
  /// handshake with the credential that worked (the logged-on user's or the
  /// login); nothing for Basic, before Accepted, or when it cannot start.
  std::optional<std::string> Restart();
  /// The next line of the handshake Restart began, after a 407 with these
  /// values on a connection kept or not; nothing when it cannot go on.
  /// Either way no other credential is tried.
  std::optional<std::string> ContinueRestart(const std::vector<std::string_view>& proxyAuthenticate,
                                             bool kept);

  /// Why Answer gave nothing.
  enum class End {
    None,          // it has not given up
    Unanswered,    // the proxy offers no scheme this program answers
    NoCredential,  // nothing to try: no single sign-on, none stored, none typed
    Refused,       // every credential tried was refused
  };
  End Ending() const { return ending_; }
  /// A credential was sent and refused on the way (whatever the ending).
  bool SawRefusal() const { return sawRefusal_; }

 private:
  enum class Source { SingleSignOn, Stored, Typed, Spent };
  std::optional<std::string> Continue(const std::vector<AuthChallenge>& challenges, bool kept);
  std::optional<std::string> StartNext(const std::vector<AuthChallenge>& challenges);
  std::optional<std::string> StartWith(const std::vector<AuthChallenge>& challenges,
                                       const std::optional<ProxyLogin>& login);
  void SourceFailed();

  SspiApi* sspi_;
  ProxyCredentials& credentials_;
  std::u16string spn_;
  Source next_ = Source::SingleSignOn;  // the next source to try
  std::optional<Source> current_;       // the source of the answer in flight
  AuthScheme scheme_ = AuthScheme::None;
  std::unique_ptr<SspiHandshake> handshake_;
  int legs_ = 0;
  bool continues_ = false;
  bool sawRefusal_ = false;
  bool unanswered_ = false;
  std::vector<AuthScheme> broken_;   // SSPI packages this system lacks
  std::optional<ProxyLogin> login_;  // of the answer in flight; none: single sign-on
  // What the proxy took: its scheme and credential (none: single sign-on).
  struct Taken {
    AuthScheme scheme;
    std::optional<ProxyLogin> login;
  };
  std::optional<Taken> taken_;
  End ending_ = End::None;
};

}  // namespace net

#include "net/ProxyAuthenticator.h"

#include <utility>

#include "net/SspiHandshake.h"
#include "rtl/Base64.h"
#include "rtl/Unicode.h"

namespace net {

namespace {

// NTLM sends two tokens, Negotiate with Kerberos one or two; a proxy that
// keeps asking for more is refusing.
constexpr int kMaxLegs = 4;

const char16_t* PackageOf(AuthScheme scheme) {
  return scheme == AuthScheme::Negotiate ? u"Negotiate" : u"NTLM";
}

}  // namespace

ProxyAuthenticator::ProxyAuthenticator(SspiApi* sspi, ProxyCredentials& credentials,
                                       std::u16string spn)
    : sspi_(sspi), credentials_(credentials), spn_(std::move(spn)) {}

ProxyAuthenticator::~ProxyAuthenticator() = default;

std::optional<std::string> ProxyAuthenticator::Answer(
    const std::vector<std::string_view>& proxyAuthenticate, bool kept) {
  continues_ = false;
  if (ending_ != End::None) return std::nullopt;
  const std::vector<AuthChallenge> challenges = ParseChallenges(proxyAuthenticate);
  if (current_) {
    if (std::optional<std::string> line = Continue(challenges, kept)) return line;
    // What was sent last was refused, or its handshake cannot go on.
    SourceFailed();
  }
  std::optional<std::string> line = StartNext(challenges);
  if (!line) {
    ending_ = unanswered_ ? End::Unanswered : sawRefusal_ ? End::Refused : End::NoCredential;
  }
  return line;
}

std::optional<std::string> ProxyAuthenticator::Continue(
    const std::vector<AuthChallenge>& challenges, bool kept) {
  // The handshake belongs to the connection: a proxy that closed it between
  // the legs has forgotten the first one.
  if (!handshake_ || !kept || legs_ >= kMaxLegs) return std::nullopt;
  const AuthChallenge* challenge = FindChallenge(challenges, scheme_);
  if (!challenge || challenge->token.empty()) return std::nullopt;
  const std::optional<std::string> peerToken = rtl::Base64Decode(challenge->token);
  if (!peerToken) return std::nullopt;
  const std::optional<std::string> token = handshake_->Next(*peerToken);
  if (!token) return std::nullopt;
  ++legs_;
  continues_ = true;
  return TokenAuthorization(scheme_, *token);
}

void ProxyAuthenticator::SourceFailed() {
  sawRefusal_ = true;
  if (current_ == Source::Typed) credentials_.Confirm(false);
  current_.reset();
  handshake_.reset();
  legs_ = 0;
}

void ProxyAuthenticator::Accepted() {
  if (current_) taken_ = Taken{scheme_, login_};
  if (current_ == Source::Typed) credentials_.Confirm(true);
  current_.reset();
  handshake_.reset();
  legs_ = 0;
}

std::optional<std::string> ProxyAuthenticator::EveryRequest() const {
  if (!taken_ || taken_->scheme != AuthScheme::Basic || !taken_->login) return std::nullopt;
  return BasicAuthorization(taken_->login->user, taken_->login->password);
}

std::optional<std::string> ProxyAuthenticator::Restart() {
  handshake_.reset();
  legs_ = 0;
  if (!taken_ || taken_->scheme == AuthScheme::Basic || !sspi_) return std::nullopt;
  auto handshake = std::make_unique<SspiHandshake>(*sspi_, PackageOf(taken_->scheme), spn_);
  std::optional<std::string> token;
  if (taken_->login) {
    const SspiIdentity identity = IdentityOf(rtl::Utf8ToUtf16(taken_->login->user),
                                             rtl::Utf8ToUtf16(taken_->login->password));
    token = handshake->Start(&identity);
  } else {
    token = handshake->Start(nullptr);
  }
  if (!token) return std::nullopt;
  handshake_ = std::move(handshake);
  scheme_ = taken_->scheme;
  legs_ = 1;
  return TokenAuthorization(scheme_, *token);
}

std::optional<std::string> ProxyAuthenticator::ContinueRestart(
    const std::vector<std::string_view>& proxyAuthenticate, bool kept) {
  continues_ = false;
  std::optional<std::string> line = Continue(ParseChallenges(proxyAuthenticate), kept);
  if (!line) {
    handshake_.reset();
    legs_ = 0;
  }
  return line;
}

std::optional<std::string> ProxyAuthenticator::StartNext(
    const std::vector<AuthChallenge>& challenges) {
  if (ChooseScheme(challenges) == AuthScheme::None) {
    unanswered_ = true;
    return std::nullopt;
  }
  while (next_ != Source::Spent) {
    const Source source = next_;
    next_ = static_cast<Source>(static_cast<int>(next_) + 1);
    std::optional<ProxyLogin> login;
    if (source != Source::SingleSignOn) {
      // Only a scheme left to use is worth a prompt.
      if (ChooseScheme(challenges, broken_) == AuthScheme::None) return std::nullopt;
      login = source == Source::Stored ? credentials_.Stored() : credentials_.Ask();
      if (!login) continue;
    }
    if (std::optional<std::string> line = StartWith(challenges, login)) {
      current_ = source;
      login_ = login;
      return line;
    }
    // A typed credential no scheme could start with is not kept either.
    if (source == Source::Typed) credentials_.Confirm(false);
  }
  return std::nullopt;
}

// The first line for the strongest scheme offered that can start: with the
// login, or (none) with the logged-on user's own credentials, which only
// SSPI has.
std::optional<std::string> ProxyAuthenticator::StartWith(
    const std::vector<AuthChallenge>& challenges, const std::optional<ProxyLogin>& login) {
  std::vector<AuthScheme> skipped = broken_;
  for (AuthScheme scheme = ChooseScheme(challenges, skipped); scheme != AuthScheme::None;
       skipped.push_back(scheme), scheme = ChooseScheme(challenges, skipped)) {
    if (scheme == AuthScheme::Basic) {
      if (!login) continue;
      scheme_ = scheme;
      legs_ = 1;
      return BasicAuthorization(login->user, login->password);
    }
    if (!sspi_) continue;
    auto handshake = std::make_unique<SspiHandshake>(*sspi_, PackageOf(scheme), spn_);
    std::optional<std::string> token;
    if (login) {
      const SspiIdentity identity =
          IdentityOf(rtl::Utf8ToUtf16(login->user), rtl::Utf8ToUtf16(login->password));
      token = handshake->Start(&identity);
    } else {
      token = handshake->Start(nullptr);
    }
    if (!token) {
      if (handshake->Status() == kSecESecpkgNotFound) broken_.push_back(scheme);
      continue;
    }
    handshake_ = std::move(handshake);
    scheme_ = scheme;
    legs_ = 1;
    return TokenAuthorization(scheme, *token);
  }
  return std::nullopt;
}

}  // namespace net

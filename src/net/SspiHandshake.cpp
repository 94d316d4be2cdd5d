#include "net/SspiHandshake.h"

#include <utility>

namespace net {

namespace {

// What InitializeSecurityContext's status means for a client that sends
// the token and waits: the two "complete" statuses need CompleteAuthToken,
// which neither NTLM nor Negotiate asks of a client; treat them as refusals
// rather than send a token that was not finished.
bool Goes(SecStatus status) {
  return status == kSecEOk || status == kSecIContinueNeeded;
}

}  // namespace

SspiHandshake::SspiHandshake(SspiApi& api, std::u16string package, std::u16string target)
    : api_(api), package_(std::move(package)), target_(std::move(target)) {}

SspiHandshake::~SspiHandshake() {
  Release();
}

void SspiHandshake::Release() {
  if (!context_.Empty()) api_.DeleteSecurityContext(context_);
  if (!credentials_.Empty()) api_.FreeCredentialsHandle(credentials_);
  context_ = {};
  credentials_ = {};
}

std::optional<std::string> SspiHandshake::Start(const SspiIdentity* identity) {
  Release();
  SecHandle credentials;
  status_ = api_.AcquireCredentialsHandle(package_.c_str(), identity, &credentials);
  if (status_ != kSecEOk) return std::nullopt;
  credentials_ = credentials;
  std::string token;
  status_ = api_.InitializeSecurityContext(credentials_, &context_, target_.c_str(), {}, &token);
  if (!Goes(status_) || token.empty()) {
    Release();
    return std::nullopt;
  }
  return token;
}

std::optional<std::string> SspiHandshake::Next(std::string_view peerToken) {
  if (credentials_.Empty() || context_.Empty()) return std::nullopt;
  std::string token;
  status_ =
      api_.InitializeSecurityContext(credentials_, &context_, target_.c_str(), peerToken, &token);
  if (!Goes(status_) || token.empty()) return std::nullopt;
  return token;
}

SspiIdentity IdentityOf(std::u16string_view user, std::u16string_view password) {
  SspiIdentity identity;
  identity.password = std::u16string(password);
  if (const std::size_t slash = user.find(u'\\'); slash != std::u16string_view::npos) {
    identity.domain = std::u16string(user.substr(0, slash));
    identity.user = std::u16string(user.substr(slash + 1));
  } else {
    identity.user = std::u16string(user);
  }
  return identity;
}

}  // namespace net

#include "unattended/ProxyLogins.h"

#include <utility>

namespace unattended {

ProxyLogins::ProxyLogins(settings::CredentialApi& store, settings::CredentialPromptApi* prompt,
                         std::u16string target, std::string message)
    : store_(store), prompt_(prompt), target_(std::move(target)), message_(std::move(message)) {}

std::optional<net::ProxyLogin> ProxyLogins::Stored() {
  const std::optional<settings::Credential> stored = settings::ReadCredential(store_, target_);
  if (!stored) return std::nullopt;
  storedUser_ = stored->user;
  return net::ProxyLogin{stored->user, stored->password};
}

std::optional<net::ProxyLogin> ProxyLogins::Ask() {
  if (!prompt_) return std::nullopt;
  const std::optional<settings::Credential> typed = prompt_->Prompt(target_, storedUser_, message_);
  if (!typed) return std::nullopt;
  return net::ProxyLogin{typed->user, typed->password};
}

void ProxyLogins::Confirm(bool accepted) {
  if (prompt_) prompt_->Confirm(target_, accepted);
}

}  // namespace unattended

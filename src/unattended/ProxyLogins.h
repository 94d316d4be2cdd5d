#pragma once
// The proxy's credentials for one exchange: the one stored for the proxy
// and, in the window, the one the user types in the Windows credential
// dialog, which stores it once the proxy took it when "remember" is ticked.

#include <optional>
#include <string>

#include "net/ProxyAuthenticator.h"
#include "settings/CredentialPrompt.h"
#include "settings/CredentialStore.h"

namespace unattended {

class ProxyLogins final : public net::ProxyCredentials {
 public:
  /// prompt may be null: no one to ask (/sync). The target is
  /// settings::CredentialTarget of the proxy fields; message is the
  /// dialog's text.
  ProxyLogins(settings::CredentialApi& store, settings::CredentialPromptApi* prompt,
              std::u16string target, std::string message);

  std::optional<net::ProxyLogin> Stored() override;
  std::optional<net::ProxyLogin> Ask() override;
  void Confirm(bool accepted) override;

 private:
  settings::CredentialApi& store_;
  settings::CredentialPromptApi* prompt_;
  std::u16string target_;
  std::string message_;
  std::string storedUser_;  // offered in the dialog's user name field
};

}  // namespace unattended

#pragma once
// The seam of the Windows credential dialog (credui.dll), for the proxy's
// user name and password.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/CredentialStore.h"

namespace settings {

class CredentialPromptApi {
 public:
  virtual ~CredentialPromptApi() = default;
  /// CredUIPromptForCredentialsW for a generic credential of the target,
  /// with "remember" and with confirmation expected: what the user typed,
  /// the user name field filled with user; nothing on Cancel or failure.
  virtual std::optional<Credential> Prompt(const std::u16string& target, const std::string& user,
                                           const std::string& message) = 0;
  /// CredUIConfirmCredentialsW: the proxy took (true) or refused the last
  /// credential typed for the target; a remembered one is stored only then.
  virtual void Confirm(const std::u16string& target, bool accepted) = 0;
};

#ifdef _WIN32
/// The real dialog, owned by the window parent() gives (an HWND; null for
/// none), asked for at each prompt.
std::unique_ptr<CredentialPromptApi> MakePlatformCredentialPrompt(std::function<void*()> parent);
#endif

}  // namespace settings

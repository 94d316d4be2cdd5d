#pragma once
// The proxy's user name and password, kept in the Windows credential store
// (never in the registry): a generic credential whose target name is
// "Zelvane/HOST:PORT", HOST and PORT as the proxy fields hold them.

#include <cstdint>
#include <optional>
#include <string>

namespace settings {

/// A user name and password, UTF-8.
struct Credential {
  std::string user;
  std::string password;
};

/// The seam of the credential store's calls (advapi32.dll), for generic
/// credentials of the current user.
class CredentialApi {
 public:
  virtual ~CredentialApi() = default;
  /// CredReadW of CRED_TYPE_GENERIC: the user name and the blob as the
  /// credential holds them; nothing when there is none (or the call fails).
  struct Stored {
    std::u16string user;
    std::string blob;
  };
  virtual std::optional<Stored> Read(const std::u16string& target) = 0;
  /// CredWriteW of CRED_TYPE_GENERIC, persisted for the user's logon
  /// sessions on this machine (CRED_PERSIST_LOCAL_MACHINE); false on failure.
  virtual bool Write(const std::u16string& target, const Stored& credential) = 0;
};

/// "Zelvane/HOST:PORT".
std::u16string CredentialTarget(const std::string& host, const std::string& port);

/// The credential stored for the target. The blob is the password in
/// UTF-16 without its zero, as the Windows credential dialog stores a
/// generic credential's.
std::optional<Credential> ReadCredential(CredentialApi& api, const std::u16string& target);

/// Stores the credential in that form.
bool WriteCredential(CredentialApi& api, const std::u16string& target,
                     const Credential& credential);

#ifdef _WIN32
/// The real CredReadW / CredWriteW.
CredentialApi& PlatformCredentialApi();
#endif

}  // namespace settings

// The credential store's seam over CredReadW and CredWriteW.

#include <windows.h>
// windows.h first: wincred.h uses its types.
#include <wincred.h>

#include "settings/CredentialStore.h"

namespace settings {

namespace {

LPWSTR Wide(const std::u16string& text) {
  return reinterpret_cast<LPWSTR>(const_cast<char16_t*>(text.c_str()));
}

class Win32Credentials final : public CredentialApi {
 public:
  std::optional<Stored> Read(const std::u16string& target) override {
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(Wide(target), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
    Stored stored;
    if (credential->UserName) stored.user = reinterpret_cast<const char16_t*>(credential->UserName);
    if (credential->CredentialBlob) {
      stored.blob.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                         credential->CredentialBlobSize);
    }
    ::CredFree(credential);
    return stored;
  }

  bool Write(const std::u16string& target, const Stored& stored) override {
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = Wide(target);
    credential.UserName = Wide(stored.user);
    credential.CredentialBlobSize = static_cast<DWORD>(stored.blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(stored.blob.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return ::CredWriteW(&credential, 0) != FALSE;
  }
};

}  // namespace

CredentialApi& PlatformCredentialApi() {
  static Win32Credentials api;
  return api;
}

}  // namespace settings

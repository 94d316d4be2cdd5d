#include "settings/CredentialStore.h"

#include "facts/Product.h"
#include "rtl/Unicode.h"

namespace settings {

std::u16string CredentialTarget(const std::string& host, const std::string& port) {
  return rtl::Utf8ToUtf16(facts::kProductName) + u"/" + rtl::Utf8ToUtf16(host) + u":" +
         rtl::Utf8ToUtf16(port);
}

std::optional<Credential> ReadCredential(CredentialApi& api, const std::u16string& target) {
  const std::optional<CredentialApi::Stored> stored = api.Read(target);
  if (!stored) return std::nullopt;
  std::u16string password;
  for (std::size_t i = 0; i + 1 < stored->blob.size(); i += 2) {
    password += static_cast<char16_t>(static_cast<unsigned char>(stored->blob[i]) |
                                      (static_cast<unsigned char>(stored->blob[i + 1]) << 8));
  }
  // Some writers count the zero in the blob.
  if (!password.empty() && password.back() == u'\0') password.pop_back();
  return Credential{rtl::Utf16ToUtf8(stored->user), rtl::Utf16ToUtf8(password)};
}

bool WriteCredential(CredentialApi& api, const std::u16string& target,
                     const Credential& credential) {
  CredentialApi::Stored stored;
  stored.user = rtl::Utf8ToUtf16(credential.user);
  for (const char16_t unit : rtl::Utf8ToUtf16(credential.password)) {
    stored.blob += static_cast<char>(unit & 0xFF);
    stored.blob += static_cast<char>(unit >> 8);
  }
  return api.Write(target, stored);
}

}  // namespace settings

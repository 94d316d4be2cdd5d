// CryptoAPI behind the signature seam: the provider type PROV_RSA_AES has
// SHA-256 on every Windows from XP SP3, and all of it is in advapi32.

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <string>

#include "sync/SignatureApi.h"

namespace timesync {

namespace {

// MinGW's header shows CALG_SHA_256 only for targets from Server 2003 on;
// XP SP3's PROV_RSA_AES provider has it too (ALG_CLASS_HASH | ALG_SID 12).
constexpr ALG_ID kCalgSha256 = 0x0000800c;

// One verification context per call: nothing of it is kept, so no key
// container is ever made or touched.
class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
      handle_ = 0;
    }
  }
  ~Provider() {
    if (handle_) CryptReleaseContext(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV Get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

bool Verify(HCRYPTPROV provider, std::string_view keyBlob, std::string_view message,
            std::string_view signature) {
  HCRYPTKEY key = 0;
  if (!CryptImportKey(provider, reinterpret_cast<const BYTE*>(keyBlob.data()),
                      static_cast<DWORD>(keyBlob.size()), 0, 0, &key)) {
    return false;
  }
  HCRYPTHASH hash = 0;
  bool good = false;
  if (CryptCreateHash(provider, kCalgSha256, 0, 0, &hash)) {
    // CryptoAPI keeps a signature's bytes little-endian, the reverse of
    // what the server (and every other RSA tool) writes.
    const std::string reversed(signature.rbegin(), signature.rend());
    good = CryptHashData(hash, reinterpret_cast<const BYTE*>(message.data()),
                         static_cast<DWORD>(message.size()), 0) &&
           CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(reversed.data()),
                                 static_cast<DWORD>(reversed.size()), key, nullptr, 0);
    CryptDestroyHash(hash);
  }
  CryptDestroyKey(key);
  return good;
}

class CryptoApi final : public SignatureApi {
 public:
  bool GenRandom(unsigned char* out, std::size_t size) override {
    const Provider provider;
    return provider.Get() && CryptGenRandom(provider.Get(), static_cast<DWORD>(size), out);
  }
  bool VerifyRsaSha256(std::string_view keyBlob, std::string_view message,
                       std::string_view signature) override {
    const Provider provider;
    return provider.Get() && Verify(provider.Get(), keyBlob, message, signature);
  }
};

}  // namespace

SignatureApi& PlatformSignatureApi() {
  static CryptoApi api;
  return api;
}

}  // namespace timesync

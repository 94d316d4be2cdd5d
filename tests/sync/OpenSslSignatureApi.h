#pragma once
// The signature seam over OpenSSL, for the native tests: the key blob is
// read back into an RSA key by hand, so a blob that the server wrote wrong
// fails here as it would in CryptoAPI.

#include <string>

#include "sync/SignatureApi.h"

namespace testsigned {

class OpenSslSignatureApi final : public timesync::SignatureApi {
 public:
  bool GenRandom(unsigned char* out, std::size_t size) override;
  bool VerifyRsaSha256(std::string_view keyBlob, std::string_view message,
                       std::string_view signature) override;
};

/// A fresh RSA private key in PEM, made by `openssl genpkey` (the command
/// line the README gives); empty when that failed.
std::string GenerateKeyPem(unsigned bits = 2048);

}  // namespace testsigned

#pragma once
// The seam of signed time: random bytes for the nonce, and the check of an
// RSA signature. On Windows both are CryptoAPI's (advapi32, PROV_RSA_AES:
// every Windows from XP SP3); natively the tests give OpenSSL's.

#include <cstddef>
#include <string_view>

namespace timesync {

class SignatureApi {
 public:
  virtual ~SignatureApi() = default;
  /// Fills `size` bytes with random bytes fit for a nonce; false when the
  /// system has none to give.
  virtual bool GenRandom(unsigned char* out, std::size_t size) = 0;
  /// Whether `signature` (big-endian, as the server writes it) is the RSA
  /// PKCS#1 v1.5 signature with SHA-256 of `message` under the public key
  /// `keyBlob`, a CryptoAPI PUBLICKEYBLOB that ParseTimeServerKey accepted.
  /// False for any failure, the key refused included.
  virtual bool VerifyRsaSha256(std::string_view keyBlob, std::string_view message,
                               std::string_view signature) = 0;
};

#ifdef _WIN32
/// CryptoAPI's calls.
SignatureApi& PlatformSignatureApi();
#endif

}  // namespace timesync

/*
 * Implements random bytes and RSA SHA-256 signature checks on OpenSSL's libcrypto, and makes new
 * RSA keys by running the openssl command-line tool. Verification first rebuilds a public key from
 * the raw blob, then checks the message against it. Nothing is shared between calls.
 */
#include "OpenSslSignatureApi.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace testsigned {

namespace {

// The RSA key of a PUBLICKEYBLOB: the modulus little-endian after 20 bytes
// of header, the exponent at offset 16.
EVP_PKEY* KeyOfBlob(std::string_view blob) {
  // A blob of exactly 20 bytes has a header but no modulus, so it is refused too.
  if (blob.size() <= 20) return nullptr;
  std::uint32_t exponent = 0;
  // Reads from the highest byte down: bytes 01 00 01 00 give 0x00010001, or 65537.
  for (int i = 3; i >= 0; --i) exponent = exponent << 8 | static_cast<unsigned char>(blob[16 + i]);
  const std::string_view le = blob.substr(20);
  BIGNUM* n = BN_lebin2bn(reinterpret_cast<const unsigned char*>(le.data()),
                          static_cast<int>(le.size()), nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, exponent);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // On failure key stays null, which the caller reports as a failed verification.
  if (ctx && EVP_PKEY_fromdata_init(ctx) > 0) {
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  // The builder keeps pointers to n and e until the conversion to params, so they must outlive
  // that call.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(e);
  BN_free(n);
  return key;
}

}  // namespace

bool OpenSslSignatureApi::GenRandom(unsigned char* out, std::size_t size) {
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool OpenSslSignatureApi::VerifyRsaSha256(std::string_view keyBlob, std::string_view message,
                                          std::string_view signature) {
  EVP_PKEY* key = KeyOfBlob(keyBlob);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Compares with 1 because OpenSSL can return negative values for errors. With no padding set,
  // RSA uses PKCS#1 v1.5.
  const bool good =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return good;
}

std::string GenerateKeyPem(unsigned bits) {
  const std::string command =
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
      " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string pem;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) pem.append(buffer, n);
  // A nonzero exit status discards any partial output, so callers get an empty string.
  return pclose(pipe) == 0 ? pem : std::string();
}

}  // namespace testsigned

// Windows' own RSA check (CryptoAPI, PROV_RSA_AES) against signatures and
// keys that OpenSSL's command line made at build time.

#include <gtest/gtest.h>

#include <string>

#include "SignatureFixture.h"
#include "sync/SignatureApi.h"
#include "sync/SignedTime.h"

namespace {

using timesync::PlatformSignatureApi;

std::string BlobOf(std::string_view text) {
  const auto key = timesync::ParseTimeServerKey(text);
  EXPECT_TRUE(key);
  return key ? key->blob : std::string();
}

TEST(CryptoApi, AcceptsOpenSslsSignatureAndNothingElse) {
  timesync::SignatureApi& api = PlatformSignatureApi();
  const std::string key = BlobOf(fixture::kKeyText);
  const std::string message(fixture::kMessage);
  const std::string signature(fixture::kSignature);
  std::string changedMessage = message;
  changedMessage[0] ^= 1;
  std::string changedSignature = signature;
  changedSignature[100] ^= 1;
  const struct {
    const char* name;
    std::string key, message, signature;
    bool good;
  } cases[] = {
      {"as signed", key, message, signature, true},
      {"message changed", key, changedMessage, signature, false},
      {"signature changed", key, message, changedSignature, false},
      {"signature cut short", key, message, signature.substr(0, 255), false},
      {"another key", BlobOf(fixture::kOtherKeyText), message, signature, false},
      {"no key at all", std::string("\x06\x02", 2), message, signature, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api.VerifyRsaSha256(c.key, c.message, c.signature), c.good) << c.name;
  }
}

TEST(CryptoApi, GivesFreshRandomBytes) {
  timesync::SignatureApi& api = PlatformSignatureApi();
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(api.GenRandom(a, sizeof a));
  ASSERT_TRUE(api.GenRandom(b, sizeof b));
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

}  // namespace

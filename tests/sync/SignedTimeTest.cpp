// The client's check of signed time against pages the time server's own
// code writes and signs, with OpenSSL behind the signature seam.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <string>

#include "OpenSslSignatureApi.h"
#include "Signer.h"
#include "TimePage.h"
#include "rtl/Base64.h"
#include "sync/ReplyParser.h"
#include "sync/SignedTime.h"

namespace {

using testsigned::OpenSslSignatureApi;
using timesync::CheckSignedReply;
using timesync::ParseTimeServerKey;
using timesync::TimeServerKey;

const std::string kNonce = "00112233445566778899aabbccddeeff";

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

class SignedTime : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer_ = timeserver::Signer::FromPem(testsigned::GenerateKeyPem()).release();
    other_ = timeserver::Signer::FromPem(testsigned::GenerateKeyPem()).release();
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }

  // The page the server sends for a request with this nonce (none: unsigned).
  static std::string Page(const std::string& nonce) {
    char out[timeserver::kMaxReplySize];
    const auto size =
        timeserver::WriteReply({}, std::chrono::system_clock::now(), out, signer_, nonce);
    return std::string(out, size.total);
  }
  static TimeServerKey KeyOf(const timeserver::Signer& signer) {
    const auto key = ParseTimeServerKey(signer.PublicKeyText());
    EXPECT_TRUE(key);
    return key.value_or(TimeServerKey{});
  }

  static timeserver::Signer* signer_;
  static timeserver::Signer* other_;
  OpenSslSignatureApi api_;
};

timeserver::Signer* SignedTime::signer_ = nullptr;
timeserver::Signer* SignedTime::other_ = nullptr;

// The page with its count moved by `delta` milliseconds, the rest as sent.
std::string WithCountMoved(const std::string& page, long long delta) {
  const std::string_view count = *timesync::FindCountText(page);
  const std::size_t at = static_cast<std::size_t>(count.data() - page.data());
  return page.substr(0, at) + std::to_string(std::stoll(std::string(count)) + delta) +
         page.substr(at + count.size());
}

std::string Replaced(std::string page, const std::string& from, const std::string& to) {
  const std::size_t at = page.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) page.replace(at, from.size(), to);
  return page;
}

TEST_F(SignedTime, OnlyTheServersSignatureOfThisNonceAndCountPasses) {
  const std::string page = Page(kNonce);
  const std::string signature = page.substr(page.find("signature: \"") + 12, 344);
  struct Case {
    const char* name;
    std::string reply;
    std::string nonce;
    const timeserver::Signer* key;
    bool good;
  } cases[] = {
      {"as sent", page, kNonce, signer_, true},
      {"count one ms later", WithCountMoved(page, 1), kNonce, signer_, false},
      {"count one ms earlier", WithCountMoved(page, -1), kNonce, signer_, false},
      {"another nonce", page, "00112233445566778899aabbccddeefe", signer_, false},
      {"the nonce in capitals", page, "00112233445566778899AABBCCDDEEFF", signer_, false},
      {"another key", page, kNonce, other_, false},
      {"signature cut short", Replaced(page, signature, signature.substr(0, 340)), kNonce, signer_,
       false},
      {"signature's last bytes changed",
       Replaced(page, signature, signature.substr(0, 336) + "AAAAAA=="), kNonce, signer_, false},
      {"uncertainty changed", Replaced(page, "uncertainty: 100", "uncertainty: 10"), kNonce,
       signer_, false},
      {"no signature line", Page(""), kNonce, signer_, false},
      {"signature line only before the count",
       Replaced(Page(""), "var now", page.substr(page.find("var nowSigned"), 400) + "var now"),
       kNonce, signer_, false},
  };
  for (const Case& c : cases) {
    const auto result = CheckSignedReply(c.reply, c.nonce, KeyOf(*c.key), api_);
    EXPECT_EQ(result.good, c.good) << c.name;
    if (c.good) {
      EXPECT_EQ(result.uncertaintyMs, 100u) << c.name;
    }
  }
}

TEST_F(SignedTime, TheSignedPageKeepsTheCountWhereTheParserFindsIt) {
  const std::string signedPage = Page(kNonce);
  const auto time = timesync::ParseReplyTime(signedPage, 12, false);
  ASSERT_TRUE(time);
  const auto count = timesync::FindCountText(signedPage);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(*count).size(), 13u) << *count;
  EXPECT_NE(signedPage.find(std::string(*count) + "));\nvar nowSigned = {uncertainty: 100"),
            std::string::npos);
}

TEST_F(SignedTime, KeyTextsThatAreNoKeyAreRefused) {
  const std::string line = signer_->PublicKeyText();
  const std::string blob = *rtl::Base64Decode(line);
  const auto withByte = [&blob](std::size_t at, char value) {
    std::string b = blob;
    b[at] = value;
    return Base64(b);
  };
  struct Case {
    const char* name;
    std::string text;
    bool good;
  } cases[] = {
      {"the server's line", line, true},
      {"with blanks and a line end around it", "  " + line + "\r\n", true},
      {"empty", "", false},
      {"not base64", "not a key!", false},
      {"one character short", line.substr(0, line.size() - 1), false},
      {"blob cut short", Base64(blob.substr(0, blob.size() - 3)), false},
      {"blob with a byte more", Base64(blob + '\x01'), false},
      {"a private key blob", withByte(0, '\x07'), false},
      {"another blob version", withByte(1, '\x03'), false},
      {"magic RSA2", withByte(11, '2'), false},
      {"bit length 1024", withByte(13, '\x04'), false},
      {"even exponent", withByte(16, '\x00'), false},
      {"modulus' top bit clear", withByte(blob.size() - 1, '\x01'), false},
      {"a DSA algorithm id", withByte(5, '\x22'), false},
  };
  for (const Case& c : cases) {
    const auto key = ParseTimeServerKey(c.text);
    EXPECT_EQ(key.has_value(), c.good) << c.name;
    if (key) {
      EXPECT_EQ(key->bits, 2048u) << c.name;
    }
  }
}

TEST_F(SignedTime, EachNonceIsFreshAndOfTheFormTheServerSigns) {
  const auto first = timesync::NewNonce(api_);
  const auto second = timesync::NewNonce(api_);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(timeserver::FindNonce("/?nonce=" + *first).state,
            timeserver::RequestNonce::State::kValid);
}

// A system without random bytes gives no nonce, rather than a fixed one.
TEST(SignedTimeNonce, NoRandomBytesNoNonce) {
  class NoRandom final : public timesync::SignatureApi {
   public:
    bool GenRandom(unsigned char*, std::size_t) override { return false; }
    bool VerifyRsaSha256(std::string_view, std::string_view, std::string_view) override {
      return true;
    }
  } api;
  EXPECT_FALSE(timesync::NewNonce(api));
}

}  // namespace

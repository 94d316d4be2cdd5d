// The time server's signing: the key file, the nonce of a request, the
// signed page, and its signatures checked by OpenSSL's own command line.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "RequestStream.h"
#include "Signer.h"
#include "TimePage.h"
#include "facts/SignedTime.h"

namespace timeserver {
namespace {

const std::string kNonce = "0123456789abcdef0123456789ABCDEF";

TEST(FindNonce, OnlyOneNonceOfHexDigitsInTheQueryCounts) {
  using State = RequestNonce::State;
  const struct {
    const char* target;
    State state;
    const char* nonce;
  } cases[] = {
      {"/time/scripts/clock-8/runner.php?tz=europe_bucharest", State::kNone, ""},
      {"/?nonce=0123456789abcdef", State::kValid, "0123456789abcdef"},
      {"/time/scripts/clock-8/"
       "runner.php?tz=europe_bucharest&nonce=00112233445566778899aabbccddeeff",
       State::kValid, "00112233445566778899aabbccddeeff"},
      {"http://host/?nonce=0123456789abcdef&tz=x", State::kValid, "0123456789abcdef"},
      {"/nonce=0123456789abcdef", State::kNone, ""},      // in the path, not the query
      {"/?xnonce=0123456789abcdef", State::kNone, ""},    // another parameter
      {"/?nonce=0123456789abcde", State::kInvalid, ""},   // 15 digits
      {"/?nonce=0123456789abcdeg", State::kInvalid, ""},  // not hex
      {"/?nonce=", State::kInvalid, ""},
      {"/?nonce", State::kInvalid, ""},
      {"/?nonce=%30123456789abcdef", State::kInvalid, ""},  // no percent-decoding
      {"/?nonce=0123456789abcdef&nonce=0123456789abcdef", State::kInvalid, ""},
      {"/?nonce=bad&nonce=0123456789abcdef", State::kInvalid, ""},
  };
  for (const auto& c : cases) {
    const RequestNonce nonce = FindNonce(c.target);
    EXPECT_EQ(nonce.state, c.state) << c.target;
    EXPECT_EQ(nonce.View(), c.nonce) << c.target;
  }
  const std::string longest = "/?nonce=" + std::string(64, 'a');
  EXPECT_EQ(FindNonce(longest).state, State::kValid);
  EXPECT_EQ(FindNonce(longest + "a").state, State::kInvalid);
}

TEST(FindNonce, ABadNonceIsABadRequestAndAGoodOneReachesTheVerdict) {
  RequestStream stream;
  std::array<char, RequestStream::kScratchSize> scratch;
  const std::string requests =
      "GET /?nonce=0123456789abcdef HTTP/1.1\r\nHost: a\r\n\r\n"
      "GET /?nonce=xyz HTTP/1.1\r\nHost: a\r\n\r\n";
  stream.Load(scratch.data());
  std::copy(requests.begin(), requests.end(), stream.Room());
  stream.Commit(requests.size());
  const auto good = stream.Next();
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, Status::kOk);
  EXPECT_EQ(good->nonce.View(), "0123456789abcdef");
  const auto bad = stream.Next();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, Status::kBadRequest);
  stream.Unload();
}

#ifdef _WIN32

TEST(Signer, NotAvailableWithoutOpenSsl) {
  EXPECT_FALSE(SigningAvailable());
  try {
    Signer::FromPemFile("key.pem");
    ADD_FAILURE() << "a key was loaded";
  } catch (const SigningError& e) {
    EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos) << e.what();
  }
}

#else

// A folder of its own under the system's temporary one, with the keys that
// `openssl genpkey` made; removed at the end.
class SignerFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/zelvane-signer-XXXXXX";
    dir_ = new std::filesystem::path(mkdtemp(pattern));
    ASSERT_EQ(
        Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Path("key.pem")), 0);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  static std::string Path(const std::string& name) { return (*dir_ / name).string(); }
  static int Openssl(const std::string& args) {
    return std::system(("openssl " + args + " >/dev/null 2>&1").c_str());
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  static std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pipe) pclose(pipe);
    return text;
  }

  static std::filesystem::path* dir_;
};
std::filesystem::path* SignerFiles::dir_ = nullptr;

TEST_F(SignerFiles, SignaturesVerifyWithOpenSslsCommandLine) {
  const auto signer = Signer::FromPemFile(Path("key.pem"));
  ASSERT_EQ(Openssl("pkey -in " + Path("key.pem") + " -pubout -out " + Path("pub.pem")), 0);
  const std::string message = facts::SignedTimeMessage(kNonce, "1734451234567", "100");
  Write("message", message);
  Write("signature", signer->Sign(kNonce, "1734451234567", "100"));
  const std::string verify = "dgst -sha256 -verify " + Path("pub.pem") + " -signature " +
                             Path("signature") + " " + Path("message");
  EXPECT_EQ(Openssl(verify), 0);
  // The same signature over a count one millisecond off fails there too.
  Write("message", facts::SignedTimeMessage(kNonce, "1734451234568", "100"));
  EXPECT_NE(Openssl(verify), 0);
}

// OpenSSL writes the same blob itself: `openssl rsa -pubout -outform MSBLOB`.
TEST_F(SignerFiles, ThePublicLineIsTheKeysBlobAsOpenSslWritesIt) {
  const auto signer = Signer::FromPemFile(Path("key.pem"));
  ASSERT_EQ(
      Openssl("rsa -in " + Path("key.pem") + " -pubout -outform MSBLOB -out " + Path("key.blob")),
      0);
  const std::string line = Output("openssl base64 -A -in " + Path("key.blob"));
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(signer->PublicKeyText(), line);
}

TEST_F(SignerFiles, KeysThatCantSignAreRefusedWithTheReason) {
  ASSERT_EQ(
      Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + Path("small.pem")), 0);
  ASSERT_EQ(
      Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Path("ec.pem")), 0);
  ASSERT_EQ(Openssl("pkey -in " + Path("key.pem") + " -aes128 -passout pass:x -out " +
                    Path("locked.pem")),
            0);
  ASSERT_EQ(Openssl("pkey -in " + Path("key.pem") + " -pubout -out " + Path("public.pem")), 0);
  Write("junk.pem", "not a key\n");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"missing.pem", "can't read"},    {"junk.pem", "no private key"},
      {"public.pem", "no private key"}, {"locked.pem", "no private key"},
      {"small.pem", "1024 bits"},       {"ec.pem", "not an RSA key"},
  };
  for (const auto& c : cases) {
    try {
      Signer::FromPemFile(Path(c.file));
      ADD_FAILURE() << c.file << " was taken";
    } catch (const SigningError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // The traditional RSA form is a key too.
  ASSERT_EQ(Openssl("rsa -in " + Path("key.pem") + " -traditional -out " + Path("rsa.pem")), 0);
  EXPECT_EQ(Signer::FromPemFile(Path("rsa.pem"))->PublicKeyText(),
            Signer::FromPemFile(Path("key.pem"))->PublicKeyText());
}

std::string Reply(const ReplyHead& head, std::chrono::system_clock::time_point now,
                  const Signer* signer, std::string_view nonce) {
  char out[kMaxReplySize];
  return std::string(out, WriteReply(head, now, out, signer, nonce).total);
}

std::size_t ContentLength(const std::string& reply) {
  const std::size_t at = reply.find("Content-Length: ");
  return at == std::string::npos ? 0 : std::stoul(reply.substr(at + 16));
}

TEST_F(SignerFiles, OnlyARequestWithANonceGetsADifferentPage) {
  const auto signer = Signer::FromPemFile(Path("key.pem"));
  const auto now = std::chrono::system_clock::now();
  const std::string today = Reply({}, now, nullptr, "");
  EXPECT_EQ(Reply({}, now, signer.get(), ""), today);
  EXPECT_EQ(Reply({}, now, nullptr, kNonce), today);  // a server without a key

  const std::string page = Reply({}, now, signer.get(), kNonce);
  const std::size_t body = page.find("\r\n\r\n") + 4;
  EXPECT_EQ(ContentLength(page), page.size() - body);
  // Everything of today's page is there, in order, the signature line
  // after the count's line.
  const std::size_t countLine = today.find("));\n") + 4;
  EXPECT_EQ(page.substr(body, countLine - body),
            today.substr(today.find("\r\n\r\n") + 4, countLine - (today.find("\r\n\r\n") + 4)));
  EXPECT_EQ(page.substr(countLine, 30), "var nowSigned = {uncertainty: ");
  EXPECT_EQ(page.substr(page.find("\"};\n") + 4), today.substr(countLine));

  ReplyHead head;
  head.headOnly = true;
  const std::string headReply = Reply(head, now, signer.get(), kNonce);
  EXPECT_EQ(ContentLength(headReply), page.size() - body);
  EXPECT_EQ(headReply.size(), body);
}

// A worker keeps its last reply for the requests after it; each must
// still get exactly the bytes written for it alone, a signed one above all
// (a signature for another nonce fails the client's check).
TEST_F(SignerFiles, AKeptReplyServesOnlyTheRequestsItAnswers) {
  const auto signer = Signer::FromPemFile(Path("key.pem"));
  const auto t0 = std::chrono::system_clock::now();
  const auto t0Later = t0 + std::chrono::microseconds(1);  // most often the same millisecond
  const auto t1 = t0 + std::chrono::milliseconds(1);
  const std::string other = "fedcba9876543210fedcba9876543210";
  ReplyHead close, head, http10, notFound;
  close.keepAlive = false;
  head.headOnly = true;
  http10.http10 = true;
  notFound.status = Status::kNotFound;
  const struct {
    ReplyHead head;
    std::chrono::system_clock::time_point now;
    const Signer* signer;
    std::string nonce;
  } steps[] = {
      {{}, t0, nullptr, ""},
      {{}, t0Later, nullptr, ""},
      {{}, t1, nullptr, ""},
      {close, t1, nullptr, ""},
      {head, t1, nullptr, ""},
      {http10, t1, nullptr, ""},
      {notFound, t1, nullptr, ""},
      {{}, t1, nullptr, ""},
      {{}, t1, signer.get(), kNonce},
      {{}, t1, signer.get(), other},
      {{}, t1, signer.get(), other},
      {{}, t1, signer.get(), ""},
      {head, t1, signer.get(), kNonce},
      {{}, t1, nullptr, kNonce},
      {{}, t0, nullptr, ""},
  };
  ReplyBuffer buffer;
  int i = 0;
  for (const auto& step : steps) {
    const ReplySize size = buffer.Write(step.head, step.now, step.signer, step.nonce);
    EXPECT_EQ(std::string(buffer.Data(), size.total),
              Reply(step.head, step.now, step.signer, step.nonce))
        << "step " << i;
    ++i;
  }
}

TEST(Signer, AvailableWithOpenSsl) {
  EXPECT_TRUE(SigningAvailable());
}

#endif

}  // namespace
}  // namespace timeserver

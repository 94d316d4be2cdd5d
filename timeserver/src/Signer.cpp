/*
 * Finds a client's nonce in a request target and, in builds with OpenSSL, signs it together with
 * the page's count. A PEM key is checked once on loading, so later signing works with an RSA key
 * of accepted size and its already fetched digest. Writing the page's line turns the uncertainty
 * into text, signs nonce, count and that text, then encodes the signature straight into the
 * caller's buffer. Without OpenSSL the same interface exists, but loading a key throws, so no
 * signer comes into being. Failures surface as SigningError.
 */
#include "Signer.h"

#include <charconv>
#include <cstring>

#include "facts/SignedTime.h"

#ifdef ZELVANE_SIGNING
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#endif

namespace timeserver {

// Ties the array size written out in Signer.h to the protocol's limit, since FindNonce copies into
// it without a length check of its own.
static_assert(sizeof RequestNonce::text == facts::kMaxNonceText);

// Walks the query pair by pair without percent-decoding, so an escaped parameter name does not
// match. For "/?a=1&nonce=X" it skips "a=1" and then tests "X".
RequestNonce FindNonce(std::string_view target) {
  RequestNonce nonce;
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return nonce;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    // A pair without "=" is compared whole, since substr(0, npos) keeps all of it; a bare "nonce"
    // therefore matches, with an empty value.
    if (pair.substr(0, eq) != facts::kNonceParameter) continue;
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // Two nonces would leave open which one the signature is for.
    if (nonce.state != RequestNonce::State::kNone || !facts::IsNonceText(value)) {
      // Invalid is final: the state is no longer kNone, so a further nonce parameter lands here
      // again, even a well-formed one. The size goes back to 0 so that View() doesn't show the
      // first nonce.
      nonce.state = RequestNonce::State::kInvalid;
      nonce.size = 0;
      continue;
    }
    nonce.state = RequestNonce::State::kValid;
    std::memcpy(nonce.text, value.data(), value.size());
    nonce.size = static_cast<std::uint8_t>(value.size());
  }
  return nonce;
}

#ifdef ZELVANE_SIGNING

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};

// OpenSSL's last error as text, for a message; its queue is emptied.
std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  // The error queue belongs to the thread, so entries left behind would be reported as the cause
  // of a later, unrelated failure.
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string Base64(const unsigned char* data, std::size_t size) {
  // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a closing NUL,
  // hence the extra byte that the resize drops. 276 bytes need 368 characters plus 1.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Lowest byte first, whatever the host's byte order: 65537 becomes 01 00 01 00.
void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

struct Signer::Key {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey;
  EVP_MD* sha256 = nullptr;  // fetched once: a fetch per signature takes a lock
  // Also runs when FromPem throws before the digest is fetched; EVP_MD_free accepts null.
  ~Key() { EVP_MD_free(sha256); }
};

bool SigningAvailable() {
  return true;
}

std::unique_ptr<Signer> Signer::FromPemFile(const std::string& path) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    ERR_clear_error();
    throw SigningError("can't read the signing key '" + path + "': " + std::strerror(errno));
  }
  std::string pem;
  char buffer[4096];
  int n = 0;
  while ((n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0) {
    pem.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so a huge or endless file is given up at most one buffer past the
    // limit.
    if (pem.size() > 65536) throw SigningError("the signing key '" + path + "' is too long");
  }
  try {
    return FromPem(pem);
  } catch (const SigningError& e) {
    throw SigningError("the signing key '" + path + "': " + e.what());
  }
}

std::unique_ptr<Signer> Signer::FromPem(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  auto key = std::make_unique<Key>();
  // No pass phrase: a server starting unattended has nobody to type one.
  key->pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
  if (!key->pkey) {
    ERR_clear_error();
    throw SigningError("no private key in PEM without a pass phrase");
  }
  if (!EVP_PKEY_is_a(key->pkey.get(), "RSA")) throw SigningError("not an RSA key");
  const int bits = EVP_PKEY_get_bits(key->pkey.get());
  if (bits < static_cast<int>(kMinKeyBits) || bits > static_cast<int>(kMaxKeyBits)) {
    throw SigningError("an RSA key of " + std::to_string(bits) + " bits; it must have " +
                       std::to_string(kMinKeyBits) + " to " + std::to_string(kMaxKeyBits));
  }
  // With a null pointer passed in, OpenSSL allocates the number and the caller must free it, which
  // the unique_ptr below takes over.
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(key->pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e)) {
    throw SigningError(OpenSslError());
  }
  const std::unique_ptr<BIGNUM, BnFree> exponent(e);
  // The client's key blob holds the exponent in 32 bits.
  if (BN_num_bits(exponent.get()) > 32) throw SigningError("a public exponent over 32 bits");
  key->sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!key->sha256) throw SigningError(OpenSslError());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Signer>(new Signer(std::move(key)));
}

Signer::Signer(std::unique_ptr<Key> key) : key_(std::move(key)) {}
Signer::~Signer() = default;

unsigned Signer::KeyBits() const {
  return static_cast<unsigned>(EVP_PKEY_get_bits(key_->pkey.get()));
}

std::string Signer::PublicKeyText() const {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key_->pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key_->pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e);
  const std::unique_ptr<BIGNUM, BnFree> modulus(n), exponent(e);
  if (!modulus || !exponent) throw SigningError(OpenSslError());
  const unsigned bits = KeyBits();
  const std::size_t bytes = (bits + 7) / 8;
  // BLOBHEADER: PUBLICKEYBLOB (6), CUR_BLOB_VERSION (2), reserved,
  // CALG_RSA_KEYX; RSAPUBKEY: "RSA1", the bit length, the exponent.
  std::string blob = {'\x06', '\x02', '\0', '\0', '\0', '\xa4', '\0', '\0', 'R', 'S', 'A', '1'};
  PutLe32(blob, bits);
  PutLe32(blob, static_cast<std::uint32_t>(BN_get_word(exponent.get())));
  // The modulus must fill its full width, as the reader derives its length from the bit count.
  // With 2048 bits it takes 256 bytes after 20 bytes of headers, 276 in all.
  std::string le(bytes, '\0');
  BN_bn2lebinpad(modulus.get(), reinterpret_cast<unsigned char*>(le.data()),
                 static_cast<int>(bytes));
  blob += le;
  return Base64(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
}

std::string Signer::Sign(std::string_view nonce, std::string_view count,
                         std::string_view uncertaintyMs) const {
  const std::string message = facts::SignedTimeMessage(nonce, count, uncertaintyMs);
  unsigned char digest[32];
  unsigned int digestSize = 0;
  if (!EVP_Digest(message.data(), message.size(), digest, &digestSize, key_->sha256, nullptr)) {
    throw SigningError(OpenSslError());
  }
  // A context of its own for each signature: one key shared by every
  // worker thread is only read.
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey.get(), nullptr));
  // The first EVP_PKEY_sign call gets no output buffer and only reports the room needed; the
  // second one signs and sets the actual length, to which the string is then cut.
  std::size_t size = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), key_->sha256) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &size, digest, digestSize) <= 0) {
    throw SigningError(OpenSslError());
  }
  std::string signature(size, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, digest,
                    digestSize) <= 0) {
    throw SigningError(OpenSslError());
  }
  signature.resize(size);
  return signature;
}

#else  // no OpenSSL in this build

// Empty but complete, because the destructor of the unique_ptr holding it needs a full type.
struct Signer::Key {};

bool SigningAvailable() {
  return false;
}

std::unique_ptr<Signer> Signer::FromPemFile(const std::string&) {
  throw SigningError("signed time is not available in this build (it has no OpenSSL)");
}

std::unique_ptr<Signer> Signer::FromPem(std::string_view) {
  throw SigningError("signed time is not available in this build (it has no OpenSSL)");
}

Signer::Signer(std::unique_ptr<Key> key) : key_(std::move(key)) {}
Signer::~Signer() = default;

unsigned Signer::KeyBits() const {
  return 0;
}

std::string Signer::PublicKeyText() const {
  return {};
}

std::string Signer::Sign(std::string_view, std::string_view, std::string_view) const {
  throw SigningError("signed time is not available in this build (it has no OpenSSL)");
}

#endif

std::size_t Signer::WriteSignatureLine(std::string_view nonce, std::string_view count,
                                       char* out) const {
  char uncertainty[16];
  const std::string_view u(
      uncertainty,
      static_cast<std::size_t>(
          std::to_chars(uncertainty, uncertainty + sizeof uncertainty, uncertaintyMs_).ptr -
          uncertainty));
  // Signs the very text that is put into the line, so both carry the same digits. This comes
  // before the first write, so a throw leaves `out` untouched.
  const std::string signature = Sign(nonce, count, u);
  char* p = out;
  const auto put = [&p](std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  put(facts::kSignatureLineHead);
  put(u);
  put(facts::kSignatureLineMiddle);
#ifdef ZELVANE_SIGNING
  // Encodes in place; the closing NUL it writes isn't counted in the result and the tail
  // overwrites it. A 4096-bit key gives 512 bytes, so 684 characters of the 800 allowed for the
  // line.
  p += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(p),
                       reinterpret_cast<const unsigned char*>(signature.data()),
                       static_cast<int>(signature.size()));
#endif
  put(facts::kSignatureLineTail);
  return static_cast<std::size_t>(p - out);
}

}  // namespace timeserver

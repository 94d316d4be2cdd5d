#pragma once
// The time server's signing key: loaded from a PEM file, it signs a
// request's nonce with the count the page carries and gives the public key
// in the form the client stores (see facts/SignedTime.h for the bytes
// signed and the page's line).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace timeserver {

/// A key file that can't be used, or a build without signing; the message
/// says why.
class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The nonce a request's query carries ("nonce=HEX"), kept without
/// allocating.
struct RequestNonce {
  enum class State : std::uint8_t { kNone, kValid, kInvalid };
  State state = State::kNone;
  std::uint8_t size = 0;
  char text[64];  // facts::kMaxNonceText
  std::string_view View() const { return {text, size}; }
};

/// The nonce of a request target as received: none when the query has no
/// "nonce" parameter, invalid when its value is no nonce text
/// (facts::IsNonceText) or the parameter comes more than once.
RequestNonce FindNonce(std::string_view target);

/// Whether this build can sign (the Windows build has no OpenSSL).
bool SigningAvailable();

/// The RSA sizes a key may have, in bits: the client's CryptoAPI takes them
/// all on every Windows from XP SP3.
inline constexpr unsigned kMinKeyBits = 2048;
inline constexpr unsigned kMaxKeyBits = 4096;

/// Room WriteSignatureLine may use for the largest key.
inline constexpr std::size_t kMaxSignatureLine = 800;

class Signer {
 public:
  /// Reads an RSA private key in PEM (PKCS#8 as `openssl genpkey` writes
  /// it, or the traditional RSA form). Throws SigningError.
  static std::unique_ptr<Signer> FromPemFile(const std::string& path);
  /// The same from the text of such a file.
  static std::unique_ptr<Signer> FromPem(std::string_view pem);

  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  /// The public key as the client's TimeServerKey holds it: base64 of the
  /// CryptoAPI PUBLICKEYBLOB (BLOBHEADER, RSAPUBKEY "RSA1", the modulus
  /// little-endian), which CryptImportKey takes as it is.
  std::string PublicKeyText() const;

  /// The raw signature over facts::SignedTimeMessage(nonce, count,
  /// uncertaintyMs), big-endian as OpenSSL writes it. Safe from several
  /// threads at once. Throws SigningError when OpenSSL fails.
  std::string Sign(std::string_view nonce, std::string_view count,
                   std::string_view uncertaintyMs) const;

  /// The page's signature line for this nonce and count into `out`
  /// (kMaxSignatureLine bytes); its length.
  std::size_t WriteSignatureLine(std::string_view nonce, std::string_view count, char* out) const;

  /// The server's bound on its own clock's error that the line carries.
  unsigned UncertaintyMs() const { return uncertaintyMs_; }
  void SetUncertaintyMs(unsigned ms) { uncertaintyMs_ = ms; }

  unsigned KeyBits() const;

  struct Key;  // OpenSSL's key (Signer.cpp)

 private:
  explicit Signer(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
  unsigned uncertaintyMs_ = 100;
};

}  // namespace timeserver

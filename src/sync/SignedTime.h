#pragma once
// Signed time on the client: the stored key, the request's nonce, and the
// check of a reply's signature (facts/SignedTime.h has the bytes signed).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/Exception.h"

namespace timesync {

class SignatureApi;  // sync/SignatureApi.h

/// A time server's public key as TimeServerKey holds it: base64 of a
/// CryptoAPI PUBLICKEYBLOB (BLOBHEADER, RSAPUBKEY, the modulus).
struct TimeServerKey {
  std::string blob;   // the decoded PUBLICKEYBLOB
  unsigned bits = 0;  // the modulus' size
};

/// The RSA sizes a key may have, in bits (those the time server takes).
inline constexpr unsigned kMinKeyBits = 2048;
inline constexpr unsigned kMaxKeyBits = 4096;

/// The key in a TimeServerKey text (blanks around it are ignored), or
/// nothing when the text is no such key: no base64, another blob type or
/// algorithm, a size outside kMinKeyBits..kMaxKeyBits, a length that does
/// not match it, an even exponent or one below 3.
std::optional<TimeServerKey> ParseTimeServerKey(std::string_view text);

/// A TimeServerKey text that is no key: a settings error.
class EBadTimeServerKey : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

/// The key a TimeServerKey setting gives the exchange: nothing when none is
/// set. Raises EBadTimeServerKey ("Значение TimeServerKey не является
/// ключом сервера времени") for a text that is no key.
std::optional<TimeServerKey> TimeServerKeyOf(const std::optional<std::string>& setting);

/// Random bytes needed for one nonce.
inline constexpr std::size_t kNonceBytes = 16;

/// A fresh nonce as its query text (32 lowercase hexadecimal digits), or
/// nothing when the system gave no random bytes.
std::optional<std::string> NewNonce(SignatureApi& api);

/// NewNonce, raising rtl::Exception when the system gave no random bytes.
std::string NewNonceOrRaise(SignatureApi& api);

/// The bound on a signed time's error: a reply whose round trip took longer,
/// or whose server states a larger uncertainty, is refused.
inline constexpr std::int64_t kMaxSignedRoundTripMs = 5000;

/// What a signed reply says about itself.
struct SignedReply {
  bool good = false;                // the signature is the server's, for this nonce and count
  std::uint32_t uncertaintyMs = 0;  // the server's bound on its clock's error (when good)
};

/// Checks the reply's signature line against the count the reply parser
/// takes (FindCountText: the text between the page's two markers), the
/// nonce this request sent and the key. Not good when the reply has no
/// count, no signature line, texts of the wrong form, or a signature that
/// does not verify.
SignedReply CheckSignedReply(std::string_view reply, std::string_view nonce,
                             const TimeServerKey& key, SignatureApi& api);

}  // namespace timesync

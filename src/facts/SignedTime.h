#pragma once
// Signed time, as the client asks for it and the time server writes it: the
// nonce in the query, the bytes a signature covers, and the page's line that
// carries it. A plain header with no dependencies beyond the standard
// library, includable from the time server.
//
// The client sends a fresh nonce with every request; the server signs the
// nonce together with the count it writes (RSA PKCS#1 v1.5, SHA-256), and the
// client checks the signature with the public key it holds. A page changed on
// the way, or one replayed to another request, then fails the check.

#include <cstddef>
#include <string>
#include <string_view>

namespace facts {

/// The query's parameter with the nonce: "...?tz=europe_bucharest&nonce=HEX".
inline constexpr std::string_view kNonceParameter = "nonce";
/// A nonce's text: hexadecimal digits, from 16 (64 bits) to 64 of them. The
/// client sends 32 (16 random bytes).
inline constexpr std::size_t kMinNonceText = 16;
inline constexpr std::size_t kMaxNonceText = 64;

/// True for a nonce text the server signs.
constexpr bool IsNonceText(std::string_view text) {
  if (text.size() < kMinNonceText || text.size() > kMaxNonceText) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

/// The first line of every signed text: a signature made for anything else
/// (another program, another layout) never passes for a signed time.
inline constexpr std::string_view kSignedTimeContext = "Zelvane signed time 1";

/// The bytes a signature covers: the context and the three texts exactly as
/// they travel (the nonce as sent in the query, the count and the
/// uncertainty as the page writes them), one to a line. None of them may
/// hold a line break, so no two different sets of texts give the same bytes.
inline std::string SignedTimeMessage(std::string_view nonce, std::string_view count,
                                     std::string_view uncertaintyMs) {
  std::string message;
  message.reserve(kSignedTimeContext.size() + nonce.size() + count.size() + uncertaintyMs.size() +
                  32);
  message.append(kSignedTimeContext).append("\nnonce=").append(nonce);
  message.append("\ncount=").append(count);
  message.append("\nuncertainty=").append(uncertaintyMs).append("\n");
  return message;
}

/// The page's line with the signature, which follows the count's line of
/// the script (so the count stays the first one between the count's markers
/// of the reply):
///   var nowSigned = {uncertainty: 100, signature: "BASE64"};
/// The uncertainty is the server's own bound on its clock's error, in
/// milliseconds (decimal digits); the signature is the RSA signature in
/// base64 (RFC 4648, with padding), its bytes in the usual big-endian order.
inline constexpr std::string_view kSignatureLineHead = "var nowSigned = {uncertainty: ";
inline constexpr std::string_view kSignatureLineMiddle = ", signature: \"";
inline constexpr std::string_view kSignatureLineTail = "\"};\n";

}  // namespace facts

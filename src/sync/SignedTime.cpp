#include "sync/SignedTime.h"

#include <cstring>

#include "facts/SignedTime.h"
#include "rtl/Base64.h"
#include "rtl/Unicode.h"
#include "sync/ReplyParser.h"
#include "sync/SignatureApi.h"

namespace timesync {

namespace {

// PUBLICKEYBLOB's fixed part: BLOBHEADER (type, version, reserved, ALG_ID)
// and RSAPUBKEY (magic, bit length, public exponent).
constexpr std::size_t kBlobHeaderSize = 20;
constexpr unsigned char kPublicKeyBlob = 0x06;
constexpr unsigned char kCurBlobVersion = 0x02;
constexpr std::uint32_t kCalgRsaKeyx = 0xa400;
constexpr std::uint32_t kCalgRsaSign = 0x2400;

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The count as the server writes it: an optional minus and digits.
bool IsCountText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return AllDigits(text) && text.size() <= 20;
}

}  // namespace

std::optional<TimeServerKey> ParseTimeServerKey(std::string_view text) {
  const std::optional<std::string> blob = rtl::Base64Decode(Trimmed(text));
  if (!blob || blob->size() < kBlobHeaderSize) return std::nullopt;
  const std::string_view b = *blob;
  const std::uint32_t algorithm = Le32(b, 4);
  if (static_cast<unsigned char>(b[0]) != kPublicKeyBlob ||
      static_cast<unsigned char>(b[1]) != kCurBlobVersion || b[2] != 0 || b[3] != 0 ||
      (algorithm != kCalgRsaKeyx && algorithm != kCalgRsaSign) || b.substr(8, 4) != "RSA1") {
    return std::nullopt;
  }
  const std::uint32_t bits = Le32(b, 12);
  const std::uint32_t exponent = Le32(b, 16);
  if (bits < kMinKeyBits || bits > kMaxKeyBits || bits % 8 != 0 ||
      b.size() != kBlobHeaderSize + bits / 8 || exponent < 3 || exponent % 2 == 0) {
    return std::nullopt;
  }
  // The modulus is little-endian: its last byte holds the top bit.
  if ((static_cast<unsigned char>(b.back()) & 0x80) == 0) return std::nullopt;
  return TimeServerKey{*blob, bits};
}

std::optional<TimeServerKey> TimeServerKeyOf(const std::optional<std::string>& setting) {
  if (!setting) return std::nullopt;
  std::optional<TimeServerKey> key = ParseTimeServerKey(*setting);
  if (!key) {
    throw EBadTimeServerKey(
        rtl::Utf8(u8"Значение TimeServerKey не является ключом сервера времени").str());
  }
  return key;
}

std::string NewNonceOrRaise(SignatureApi& api) {
  std::optional<std::string> nonce = NewNonce(api);
  if (!nonce) {
    throw rtl::Exception(
        rtl::Utf8(u8"Система не дала случайных чисел для подписанного запроса").str());
  }
  return *nonce;
}

std::optional<std::string> NewNonce(SignatureApi& api) {
  unsigned char bytes[kNonceBytes];
  if (!api.GenRandom(bytes, sizeof bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

SignedReply CheckSignedReply(std::string_view reply, std::string_view nonce,
                             const TimeServerKey& key, SignatureApi& api) {
  SignedReply result;
  const std::optional<std::string_view> count = FindCountText(reply);
  if (!count || !IsCountText(*count) || !facts::IsNonceText(nonce)) return result;
  // The signature line comes after the count.
  const std::size_t countEnd =
      static_cast<std::size_t>(count->data() - reply.data()) + count->size();
  const std::size_t head = reply.find(facts::kSignatureLineHead, countEnd);
  if (head == std::string_view::npos) return result;
  std::string_view rest = reply.substr(head + facts::kSignatureLineHead.size());
  const std::size_t middle = rest.find(facts::kSignatureLineMiddle);
  if (middle == std::string_view::npos) return result;
  const std::string_view uncertainty = rest.substr(0, middle);
  rest.remove_prefix(middle + facts::kSignatureLineMiddle.size());
  const std::size_t tail = rest.find(facts::kSignatureLineTail);
  if (tail == std::string_view::npos || !AllDigits(uncertainty) || uncertainty.size() > 9) {
    return result;
  }
  const std::optional<std::string> signature = rtl::Base64Decode(rest.substr(0, tail));
  // An RSA signature is exactly as long as the modulus.
  if (!signature || signature->size() != key.bits / 8) return result;
  const std::string message = facts::SignedTimeMessage(nonce, *count, uncertainty);
  if (!api.VerifyRsaSha256(key.blob, message, *signature)) return result;
  result.good = true;
  result.uncertaintyMs = 0;
  for (const char c : uncertainty) result.uncertaintyMs = result.uncertaintyMs * 10 + (c - '0');
  return result;
}

}  // namespace timesync

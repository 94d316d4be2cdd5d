#include <gtest/gtest.h>

#include "rtl/Base64.h"

namespace {

// RFC 4648, section 10.
struct Vector {
  const char* bytes;
  const char* text;
};
constexpr Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsBothWays) {
  for (const Vector& v : kRfcVectors) {
    EXPECT_EQ(rtl::Base64Encode(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(rtl::Base64Decode(v.text), std::string(v.bytes)) << v.text;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string part = bytes.substr(cut);
    EXPECT_EQ(rtl::Base64Decode(rtl::Base64Encode(part)), part) << cut;
  }
  // The two characters past Z, z and 9.
  EXPECT_EQ(rtl::Base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RefusesWhatIsNoBase64) {
  for (const char* text : {"Zg", "Zg=", "Zm9v!A==", "Zg==Zm9v", "=Zg=", "Zm9v Yg==", "Z==="}) {
    EXPECT_EQ(rtl::Base64Decode(text), std::nullopt) << text;
  }
}

}  // namespace

// The proxy's credential in the store: its target name, and the password's
// form in the blob, over a fake store and (in the Win32 build, under Wine)
// the real CredReadW / CredWriteW.

#include <gtest/gtest.h>

#include <map>

#include "settings/CredentialStore.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: wincred.h uses its types.
#include <wincred.h>
#endif

namespace {

class FakeCredentialApi final : public settings::CredentialApi {
 public:
  std::map<std::u16string, Stored> store;
  std::optional<Stored> Read(const std::u16string& target) override {
    const auto it = store.find(target);
    if (it == store.end()) return std::nullopt;
    return it->second;
  }
  bool Write(const std::u16string& target, const Stored& credential) override {
    store[target] = credential;
    return true;
  }
};

TEST(CredentialStore, TargetIsTheProxyFieldsAsTyped) {
  EXPECT_EQ(settings::CredentialTarget("proxy.corp", "3128"), u"Zelvane/proxy.corp:3128");
  // As the fields hold them: no lookup, no trimming, no port arithmetic.
  EXPECT_EQ(settings::CredentialTarget("Прокси ", "08080"), u"Zelvane/Прокси :08080");
}

TEST(CredentialStore, PasswordIsUtf16WithoutItsZero) {
  FakeCredentialApi api;
  const std::u16string target = u"Zelvane/p:1";
  ASSERT_TRUE(settings::WriteCredential(api, target, {"CORP\\Иван", "pä\xF0\x9F\x94\x91"}));
  const std::string blob = api.store[target].blob;
  // p, ä, and the key's surrogate pair, little-endian.
  EXPECT_EQ(blob, std::string("p\0\xE4\0\x3D\xD8\x11\xDD", 8));
  EXPECT_EQ(api.store[target].user, u"CORP\\Иван");
  const auto read = settings::ReadCredential(api, target);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->user, "CORP\\Иван");
  EXPECT_EQ(read->password, "pä\xF0\x9F\x94\x91");
  EXPECT_FALSE(settings::ReadCredential(api, u"Zelvane/p:2"));
}

TEST(CredentialStore, ReadsBlobsOtherWritersMake) {
  FakeCredentialApi api;
  const struct {
    std::string blob;
    const char* password;
  } cases[] = {
      {std::string("a\0b", 3), "a"},         // an odd byte belongs to nothing
      {std::string("a\0b\0\0\0", 6), "ab"},  // the zero counted in
      {std::string(), ""},                   // no password
  };
  for (const auto& c : cases) {
    api.store[u"t"] = {u"u", c.blob};
    EXPECT_EQ(settings::ReadCredential(api, u"t")->password, c.password) << c.blob.size();
  }
}

#ifdef _WIN32
// Under Wine: the real store takes the credential, and what CredReadW gives
// back is the form the Windows credential dialog writes.
TEST(CredentialStore, RealStoreRoundTrip) {
  settings::CredentialApi& api = settings::PlatformCredentialApi();
  const std::u16string target = u"Zelvane/credential-test.invalid:3128";
  ASSERT_TRUE(settings::WriteCredential(api, target, {"alice", "s3cr\xC3\xA9t"}));
  PCREDENTIALW raw = nullptr;
  ASSERT_TRUE(CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(std::wstring(raw->UserName), L"alice");
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize),
      std::string("s\0"
                  "3\0"
                  "c\0"
                  "r\0"
                  "\xE9\0"
                  "t\0",
                  12));
  CredFree(raw);
  const auto read = settings::ReadCredential(api, target);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->password, "s3cr\xC3\xA9t");
  EXPECT_TRUE(CredDeleteW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0));
  EXPECT_FALSE(settings::ReadCredential(api, target));
}
#endif

}  // namespace

// The real registry of the Wine prefix, seeded and read with plain Win32
// calls so that the code under test is the only user of the seam.

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "StoreBackend.h"
#include "settings/Settings.h"

namespace settings_test {

namespace {

// Grants every right again, so that a key left read-only by an earlier,
// interrupted run can be deleted.
void GrantAll(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);  // a null DACL allows everything
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
  RegCloseKey(key);
}

void DeleteZelvaneKey() {
  GrantAll(kOptionsKey.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, kOptionsKey.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, kZelvaneKey.c_str());
}

class RealBackend final : public StoreBackend {
 public:
  RealBackend() {
    DeleteZelvaneKey();
    EXPECT_FALSE(KeyExists(kZelvaneKey)) << "could not clean the Zelvane key";
  }
  ~RealBackend() override { DeleteZelvaneKey(); }

  settings::RegistryApi& Api() override { return settings::PlatformRegistryApi(); }

  void Seed(const std::string& name, std::uint32_t type, const std::string& data) override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const LONG status =
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << "seeding " << name;
  }

  std::map<std::string, StoredValue> Stored() override {
    std::map<std::string, StoredValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return values;
    for (DWORD index = 0;; ++index) {
      char name[256];
      DWORD nameSize = sizeof name;
      DWORD type = 0;
      std::vector<BYTE> data(4096);
      DWORD dataSize = static_cast<DWORD>(data.size());
      if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) !=
          ERROR_SUCCESS)
        break;
      values[name] = StoredValue{type, std::string(data.begin(), data.begin() + dataSize)};
    }
    RegCloseKey(key);
    return values;
  }

  bool KeyExists(const std::string& path) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  // A DACL with one entry: Everyone may read, change the DACL and delete,
  // nothing else; so KEY_ALL_ACCESS is refused while the test can still
  // restore and delete the key.
  void DenyWrite() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, WRITE_DAC, &key),
              ERROR_SUCCESS);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(DWORD) BYTE aclBuffer[256];
    auto* acl = reinterpret_cast<ACL*>(aclBuffer);
    InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC | DELETE, everyone);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    const LONG status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    FreeSid(everyone);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
    HKEY probe = nullptr;
    const LONG probed =
        RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, KEY_ALL_ACCESS, &probe);
    if (probed == ERROR_SUCCESS) RegCloseKey(probe);
    ASSERT_EQ(probed, ERROR_ACCESS_DENIED) << "the read-only DACL did not take";
  }

  void ExpectBalanced() override {}
};

TEST(RegistryApi, PortableRootIsTheCurrentUserHive) {
  EXPECT_EQ(settings::kHkeyCurrentUser, reinterpret_cast<settings::RegKey>(HKEY_CURRENT_USER));
}

}  // namespace

std::unique_ptr<StoreBackend> MakeRealBackend() {
  return std::make_unique<RealBackend>();
}

}  // namespace settings_test

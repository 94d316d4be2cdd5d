// The real registry of the Wine prefix, seeded and read with plain Win32
// calls so that the code under test is the only user of the seam.

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "../../tools/driver/ReadOnlyKey_win32.h"
#include "StoreBackend.h"
#include "rtl/Unicode.h"
#include "settings/RegIniFile.h"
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

  // The wide calls store and give the data bytes as they are; the value
  // names are ASCII.
  void Seed(const std::string& name, std::uint32_t type, const std::string& data) override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring wideName(name.begin(), name.end());
    const LONG status =
        RegSetValueExW(key, wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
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
      wchar_t name[256];
      DWORD nameSize = sizeof name / sizeof name[0];
      DWORD type = 0;
      std::vector<BYTE> data(4096);
      DWORD dataSize = static_cast<DWORD>(data.size());
      if (RegEnumValueW(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) !=
          ERROR_SUCCESS)
        break;
      values[std::string(name, name + nameSize)] =
          StoredValue{type, std::string(data.begin(), data.begin() + dataSize)};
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

  // Read rights only (tools/driver/ReadOnlyKey_win32.h): KEY_ALL_ACCESS is
  // refused while the test can still restore and delete the key.
  void DenyWrite() override {
    const tools::ReadOnlyResult result = tools::MakeKeyReadOnly(kOptionsKey.c_str());
    ASSERT_EQ(result.opened, ERROR_SUCCESS);
    ASSERT_EQ(result.set, ERROR_SUCCESS);
    ASSERT_EQ(result.probed, ERROR_ACCESS_DENIED) << "the read-only DACL did not take";
  }

  void ExpectBalanced() override {}
};

TEST(RegistryApi, PortableRootIsTheCurrentUserHive) {
  EXPECT_EQ(settings::kHkeyCurrentUser, reinterpret_cast<settings::RegKey>(HKEY_CURRENT_USER));
}

// A value that the single-byte calls wrote (in the ANSI code page, whatever
// it is) reads back as the same characters: the registry keeps UTF-16.
TEST(RegistryApi, ValuesWrittenByTheAnsiCallsReadAsTheSameCharacters) {
  RealBackend backend;
  // The upper half's characters that stand alone (in a double-byte code
  // page, those that lead no pair).
  std::string ansi = "caf";
  for (int byte = 0xC0; byte <= 0xFF; ++byte) {
    if (!IsDBCSLeadByte(static_cast<BYTE>(byte))) ansi += static_cast<char>(byte);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOptionsKey.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Proxy", 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.c_str()),
                           static_cast<DWORD>(ansi.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // Windows' own reading of those bytes in the ANSI code page.
  std::wstring expected(ansi.size() * 2, L'\0');
  expected.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), expected.data(),
                          static_cast<int>(expected.size()))));
  ASSERT_FALSE(expected.empty());

  settings::RegIniFile ini(backend.Api());
  const std::u16string read = rtl::Utf8ToUtf16(ini.ReadString(kOptionsKey, "Proxy", "default"));
  EXPECT_EQ(std::wstring(read.begin(), read.end()), expected) << "code page " << GetACP();
}

}  // namespace

std::unique_ptr<StoreBackend> MakeRealBackend() {
  return std::make_unique<RealBackend>();
}

}  // namespace settings_test

// The real registry calls behind the settings store's seam.

#include <windows.h>

#include "settings/RegistryApi.h"
#include "settings/Settings.h"

namespace settings {

static_assert(sizeof(RegKey) == sizeof(HKEY));
static_assert(kKeyAllAccess == KEY_ALL_ACCESS);
static_assert(kRegOptionNonVolatile == REG_OPTION_NON_VOLATILE);
static_assert(kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ && kRegBinary == REG_BINARY &&
              kRegDword == REG_DWORD && kRegMultiSz == REG_MULTI_SZ && kRegNone == REG_NONE);
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorMoreData == ERROR_MORE_DATA);

namespace {

HKEY ToHkey(RegKey key) {
  return reinterpret_cast<HKEY>(key);
}

class Win32RegistryApi final : public RegistryApi {
 public:
  RegStatus OpenKeyEx(RegKey root, const char* subKey, std::uint32_t options, std::uint32_t access,
                      RegKey* result) override {
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(ToHkey(root), subKey, options, access, &key);
    *result = status == ERROR_SUCCESS ? reinterpret_cast<RegKey>(key) : 0;
    return status;
  }

  RegStatus QueryValueEx(RegKey key, const char* valueName, std::uint32_t* type,
                         unsigned char* data, std::uint32_t* size) override {
    DWORD valueType = 0;
    DWORD dataSize = *size;
    const LONG status =
        RegQueryValueExA(ToHkey(key), valueName, nullptr, &valueType, data, &dataSize);
    *type = valueType;
    *size = dataSize;
    return status;
  }

  RegStatus CreateKeyEx(RegKey root, const char* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result) override {
    HKEY key = nullptr;
    const LONG status =
        RegCreateKeyExA(ToHkey(root), subKey, 0, nullptr, options, access, nullptr, &key, nullptr);
    *result = status == ERROR_SUCCESS ? reinterpret_cast<RegKey>(key) : 0;
    return status;
  }

  RegStatus SetValueEx(RegKey key, const char* valueName, std::uint32_t type,
                       const unsigned char* data, std::uint32_t size) override {
    return RegSetValueExA(ToHkey(key), valueName, 0, type, data, size);
  }

  RegStatus CloseKey(RegKey key) override { return RegCloseKey(ToHkey(key)); }
};

}  // namespace

RegistryApi& PlatformRegistryApi() {
  static Win32RegistryApi api;
  return api;
}

}  // namespace settings

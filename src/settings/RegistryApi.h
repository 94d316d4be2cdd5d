#pragma once
// The seam of the five registry calls the settings store makes, with the
// Win32 types in portable form. Each method mirrors its ...A function of the
// same name; the arguments the store always passes as constants (reserved
// words, class, security attributes, disposition) are left out.

#include <cstdint>

namespace settings {

using RegKey = std::uintptr_t;   // HKEY as an opaque integer; 0 is no key
using RegStatus = std::int32_t;  // LONG result: 0 on success, else a Win32 error code

// HKEY_CURRENT_USER is (HKEY)(LONG)0x80000001, sign-extended where pointers are wider.
inline constexpr RegKey kHkeyCurrentUser =
    static_cast<RegKey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));

inline constexpr RegStatus kErrorSuccess = 0;
inline constexpr RegStatus kErrorFileNotFound = 2;
inline constexpr RegStatus kErrorAccessDenied = 5;
inline constexpr RegStatus kErrorMoreData = 234;

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kRegOptionNonVolatile = 0;

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;

  /// RegOpenKeyExA: *result is set on success and stays 0 on any failure.
  virtual RegStatus OpenKeyEx(RegKey root, const char* subKey, std::uint32_t options,
                              std::uint32_t access, RegKey* result) = 0;

  /// RegQueryValueExA. With data null: the value's type and data size. With
  /// a buffer of *size bytes: its data, *size set to the bytes stored
  /// (kErrorMoreData and the needed size when the buffer is too small).
  virtual RegStatus QueryValueEx(RegKey key, const char* valueName, std::uint32_t* type,
                                 unsigned char* data, std::uint32_t* size) = 0;

  /// RegCreateKeyExA: opens the key, creating it and any missing parents.
  virtual RegStatus CreateKeyEx(RegKey root, const char* subKey, std::uint32_t options,
                                std::uint32_t access, RegKey* result) = 0;

  /// RegSetValueExA.
  virtual RegStatus SetValueEx(RegKey key, const char* valueName, std::uint32_t type,
                               const unsigned char* data, std::uint32_t size) = 0;

  /// RegCloseKey.
  virtual RegStatus CloseKey(RegKey key) = 0;
};

}  // namespace settings

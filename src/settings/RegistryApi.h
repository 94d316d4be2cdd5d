#pragma once
// The seam of the five registry calls the settings store makes, with the
// Win32 types in portable form. Each method mirrors its ...W function of the
// same name: key paths and value names are UTF-16, and so is the data of a
// REG_SZ value (with its zero character; sizes count bytes). The arguments
// the store always passes as constants (reserved words, class, security
// attributes, disposition) are left out.

#include <cstddef>
#include <cstdint>
#include <string>

namespace settings {

using RegKey = std::uintptr_t;   // HKEY as an opaque integer; 0 is no key
using RegStatus = std::int32_t;  // LONG result: 0 on success, else a Win32 error code

// HKEY_CURRENT_USER is (HKEY)(LONG)0x80000001, sign-extended where pointers are wider.
inline constexpr RegKey kHkeyCurrentUser =
    static_cast<RegKey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));

// HKEY_LOCAL_MACHINE is (HKEY)(LONG)0x80000002.
inline constexpr RegKey kHkeyLocalMachine =
    static_cast<RegKey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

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
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kRegOptionNonVolatile = 0;

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;

  /// RegOpenKeyExW: *result is set on success and stays 0 on any failure.
  virtual RegStatus OpenKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                              std::uint32_t access, RegKey* result) = 0;

  /// RegQueryValueExW. With data null: the value's type and data size. With
  /// a buffer of *size bytes: its data, *size set to the bytes stored
  /// (kErrorMoreData and the needed size when the buffer is too small).
  virtual RegStatus QueryValueEx(RegKey key, const char16_t* valueName, std::uint32_t* type,
                                 unsigned char* data, std::uint32_t* size) = 0;

  /// RegCreateKeyExW: opens the key, creating it and any missing parents.
  virtual RegStatus CreateKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                                std::uint32_t access, RegKey* result) = 0;

  /// RegSetValueExW.
  virtual RegStatus SetValueEx(RegKey key, const char16_t* valueName, std::uint32_t type,
                               const unsigned char* data, std::uint32_t size) = 0;

  /// RegCloseKey.
  virtual RegStatus CloseKey(RegKey key) = 0;
};

/// The text of REG_SZ data (little-endian UTF-16 on every Windows): the
/// units of its first size bytes up to the first zero character, if any; an
/// odd last byte belongs to no character.
inline std::u16string Utf16OfRegSz(const unsigned char* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == u'\0') break;
    text += unit;
  }
  return text;
}

}  // namespace settings

#pragma once
// Registry access in the INI-file style: the section is a key path under
// HKEY_CURRENT_USER, the identifier a value name. Every read or write opens
// the key with KEY_ALL_ACCESS, handles one value and closes the key again;
// no handle outlives a call. Errors are rtl::ERegistryException.

#include <string>

#include "settings/RegistryApi.h"

namespace settings {

class RegIniFile {
 public:
  explicit RegIniFile(RegistryApi& registry) : registry_(registry) {}
  RegIniFile(const RegIniFile&) = delete;
  RegIniFile& operator=(const RegIniFile&) = delete;

  /// The stored text; def when the key can't be opened with full access or
  /// the value is missing. Empty when the data size is 0, whatever the type.
  /// REG_SZ and REG_EXPAND_SZ (unexpanded) are cut at their first zero byte.
  /// Raises "Failed to get data for '%s'" and "Invalid data type for '%s'".
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def);
  /// The stored text by the integer rule; def when it is no valid integer.
  int ReadInteger(const std::string& section, const std::string& ident, int def);
  /// The stored integer is not 0.
  bool ReadBool(const std::string& section, const std::string& ident, bool def);

  /// Stores the text as REG_SZ, creating the key and its parents first.
  /// Raises "Failed to create key %s" and "Failed to set data for '%s'"; a
  /// key that can't be opened after its creation skips the value silently.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  /// Stores the integer as decimal text.
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  /// Stores "1" or "0".
  void WriteBool(const std::string& section, const std::string& ident, bool value);

 private:
  RegistryApi& registry_;
};

}  // namespace settings

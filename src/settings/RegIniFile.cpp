#include "settings/RegIniFile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/IntRule.h"
#include "rtl/Unicode.h"

namespace settings {

namespace {

// Closes an opened key when the scope ends, on an error too.
class OpenedKey {
 public:
  OpenedKey(RegistryApi& registry, RegKey key) : registry_(registry), key_(key) {}
  ~OpenedKey() { registry_.CloseKey(key_); }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  RegKey get() const { return key_; }

 private:
  RegistryApi& registry_;
  RegKey key_;
};

std::vector<unsigned char> DataOfText(const std::string& value) {
  const std::u16string text = rtl::Utf8ToUtf16(value);
  std::vector<unsigned char> data;
  data.reserve((text.size() + 1) * 2);
  for (const char16_t unit : text) {
    data.push_back(static_cast<unsigned char>(unit & 0xFF));
    data.push_back(static_cast<unsigned char>(unit >> 8));
  }
  data.insert(data.end(), 2, 0);  // the zero character
  return data;
}

}  // namespace

std::string RegIniFile::ReadString(const std::string& section, const std::string& ident,
                                   const std::string& def) {
  const std::u16string path = rtl::Utf8ToUtf16(section);
  const std::u16string name = rtl::Utf8ToUtf16(ident);
  RegKey handle = 0;
  if (registry_.OpenKeyEx(kHkeyCurrentUser, path.c_str(), 0, kKeyAllAccess, &handle) !=
      kErrorSuccess)
    return def;
  const OpenedKey key(registry_, handle);

  std::uint32_t type = kRegNone;
  std::uint32_t size = 0;
  if (registry_.QueryValueEx(key.get(), name.c_str(), &type, nullptr, &size) != kErrorSuccess)
    return def;
  if (size == 0) return std::string();

  std::vector<unsigned char> data(size);
  if (registry_.QueryValueEx(key.get(), name.c_str(), &type, data.data(), &size) != kErrorSuccess)
    throw rtl::ERegistryException(rtl::Format("Failed to get data for '%s'", ident.c_str()));
  if (type != kRegSz && type != kRegExpandSz)
    throw rtl::ERegistryException(rtl::Format("Invalid data type for '%s'", ident.c_str()));

  // The second call reports what it stored; never trust it past the buffer.
  return rtl::Utf16ToUtf8(Utf16OfRegSz(data.data(), std::min<std::size_t>(size, data.size())));
}

int RegIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
  return rtl::TryStrToInt(ReadString(section, ident, rtl::IntToStr(def))).value_or(def);
}

bool RegIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void RegIniFile::WriteString(const std::string& section, const std::string& ident,
                             const std::string& value) {
  const std::u16string path = rtl::Utf8ToUtf16(section);
  const std::u16string name = rtl::Utf8ToUtf16(ident);
  RegKey created = 0;
  if (registry_.CreateKeyEx(kHkeyCurrentUser, path.c_str(), kRegOptionNonVolatile, kKeyAllAccess,
                            &created) != kErrorSuccess)
    throw rtl::ERegistryException(rtl::Format("Failed to create key %s", section.c_str()));
  registry_.CloseKey(created);

  RegKey handle = 0;
  if (registry_.OpenKeyEx(kHkeyCurrentUser, path.c_str(), 0, kKeyAllAccess, &handle) !=
      kErrorSuccess)
    return;
  const OpenedKey key(registry_, handle);

  const std::vector<unsigned char> data = DataOfText(value);
  if (registry_.SetValueEx(key.get(), name.c_str(), kRegSz, data.data(),
                           static_cast<std::uint32_t>(data.size())) != kErrorSuccess)
    throw rtl::ERegistryException(rtl::Format("Failed to set data for '%s'", ident.c_str()));
}

void RegIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, rtl::IntToStr(value));
}

void RegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace settings

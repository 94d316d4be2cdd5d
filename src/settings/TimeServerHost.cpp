// The first-start zone and the web time server's name from the registry.

#include <algorithm>
#include <string>
#include <vector>

#include "facts/HostName.h"
#include "facts/Product.h"
#include "facts/Zones.h"
#include "rtl/Unicode.h"
#include "settings/RegistryApi.h"
#include "settings/Settings.h"

namespace settings {

namespace {

constexpr char16_t kValueName[] = u"TimeServerHost";

// The REG_SZ text of one value (UTF-16 in the registry, UTF-8 here), or
// empty; a text of more than facts::kMaxHostName characters is left unread. Read
// rights only: the machine's policy key is not writable for a standard user.
std::string ReadText(RegistryApi& registry, RegKey root, const char16_t* path) {
  RegKey key = 0;
  if (registry.OpenKeyEx(root, path, 0, kKeyQueryValue, &key) != kErrorSuccess) return {};
  std::u16string text;
  std::uint32_t type = kRegNone;
  std::uint32_t size = 0;
  // The characters, their zero, and one spare unit for data stored without it.
  constexpr std::uint32_t kMaxBytes = (facts::kMaxHostName + 2) * 2;
  if (registry.QueryValueEx(key, kValueName, &type, nullptr, &size) == kErrorSuccess &&
      type == kRegSz && size > 0 && size <= kMaxBytes) {
    std::vector<unsigned char> data(size);
    if (registry.QueryValueEx(key, kValueName, &type, data.data(), &size) == kErrorSuccess &&
        type == kRegSz) {
      text = Utf16OfRegSz(data.data(), std::min<std::size_t>(size, data.size()));
    }
  }
  registry.CloseKey(key);
  return text.size() <= facts::kMaxHostName ? rtl::Utf16ToUtf8(text) : std::string();
}

}  // namespace

SettingsDefaults DefaultsForZone(std::int32_t standardBias, bool daylightNow) {
  SettingsDefaults defaults;
  if (standardBias % 60 != 0) return defaults;
  const std::int32_t hours = -standardBias / 60;
  if (hours < -facts::kZoneMaxHours || hours > facts::kZoneMaxHours) return defaults;
  defaults.zoneIndex = facts::ZoneIndex(hours);
  defaults.summerTime = daylightNow;
  return defaults;
}

std::string ReadTimeServerHost(RegistryApi& registry) {
  // An administrator's choice (Group Policy) wins over the user's.
  for (const auto& [root, path] : {std::pair{kHkeyLocalMachine, facts::kPolicyKey},
                                   std::pair{kHkeyCurrentUser, facts::kOptionsKey}}) {
    std::string host = ReadText(registry, root, rtl::Utf8ToUtf16(path).c_str());
    if (!host.empty()) return host;
  }
  return {};
}

}  // namespace settings

// The first-start zone and the web time server's name from the registry.

#include <string>
#include <vector>

#include "settings/RegistryApi.h"
#include "settings/Settings.h"

namespace settings {

namespace {

constexpr int kZoneUtc = 12;  // "GMT+0"
constexpr std::size_t kMaxHostName = 255;
constexpr char kValueName[] = "TimeServerHost";
// An administrator's choice (Group Policy) wins over the user's.
constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Zelvane";
constexpr char kOptionsKey[] = "SOFTWARE\\Zelvane\\Options";

// The REG_SZ text of one value, or empty. Read rights only: the machine's
// policy key is not writable for a standard user.
std::string ReadText(RegistryApi& registry, RegKey root, const char* path) {
  RegKey key = 0;
  if (registry.OpenKeyEx(root, path, 0, kKeyQueryValue, &key) != kErrorSuccess) return {};
  std::string text;
  std::uint32_t type = kRegNone;
  std::uint32_t size = 0;
  if (registry.QueryValueEx(key, kValueName, &type, nullptr, &size) == kErrorSuccess &&
      type == kRegSz && size > 0 && size <= kMaxHostName + 1) {
    std::vector<unsigned char> data(size);
    if (registry.QueryValueEx(key, kValueName, &type, data.data(), &size) == kErrorSuccess &&
        type == kRegSz) {
      text.assign(data.begin(), data.begin() + size);
      if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    }
  }
  registry.CloseKey(key);
  return text;
}

}  // namespace

SettingsDefaults DefaultsForZone(std::int32_t standardBias, bool daylightNow) {
  SettingsDefaults defaults;
  if (standardBias % 60 != 0) return defaults;
  const std::int32_t hours = -standardBias / 60;
  if (hours < -12 || hours > 12) return defaults;
  defaults.zoneIndex = kZoneUtc + hours;
  defaults.summerTime = daylightNow;
  return defaults;
}

std::string ReadTimeServerHost(RegistryApi& registry) {
  for (const auto& [root, path] :
       {std::pair{kHkeyLocalMachine, kPolicyKey}, std::pair{kHkeyCurrentUser, kOptionsKey}}) {
    std::string host = ReadText(registry, root, path);
    if (!host.empty() && host.size() <= kMaxHostName) return host;
  }
  return {};
}

}  // namespace settings

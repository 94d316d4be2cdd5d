// The first-start zone, and the web time server's name and key from the
// registry.

#include <algorithm>
#include <string>
#include <vector>

#include "facts/HostName.h"
#include "facts/Product.h"
#include "facts/Zones.h"
#include "rtl/Unicode.h"
#include "settings/RegIniFile.h"
#include "settings/RegistryApi.h"
#include "settings/Settings.h"

namespace settings {

namespace {

constexpr char16_t kHostValue[] = u"TimeServerHost";
constexpr char16_t kKeyValue[] = u"TimeServerKey";

// Where the two values are looked for: an administrator's choice (Group
// Policy) wins over the user's.
struct Place {
  RegKey root;
  std::u16string path;
};
std::vector<Place> PlacesInOrder() {
  return {{kHkeyLocalMachine, rtl::Utf8ToUtf16(facts::kPolicyKey)},
          {kHkeyCurrentUser, rtl::Utf8ToUtf16(facts::kOptionsKey)}};
}

// One stored value as text: missing (or empty), readable, or there but of
// another type or longer than the reader takes.
struct StoredText {
  enum class State { kNone, kText, kUnreadable } state = State::kNone;
  std::string text;  // UTF-8
};

// The REG_SZ text of one value (UTF-16 in the registry, UTF-8 here), of at
// most maxChars characters. Read rights only: the machine's policy key is
// not writable for a standard user.
StoredText ReadText(RegistryApi& registry, RegKey root, const char16_t* path,
                    const char16_t* valueName, std::size_t maxChars) {
  StoredText result;
  RegKey key = 0;
  if (registry.OpenKeyEx(root, path, 0, kKeyQueryValue, &key) != kErrorSuccess) return result;
  std::u16string text;
  std::uint32_t type = kRegNone;
  std::uint32_t size = 0;
  // The characters, their zero, and one spare unit for data stored without it.
  const std::size_t maxBytes = (maxChars + 2) * 2;
  if (registry.QueryValueEx(key, valueName, &type, nullptr, &size) == kErrorSuccess) {
    result.state = StoredText::State::kUnreadable;
    if (type == kRegSz && size <= maxBytes) {
      std::vector<unsigned char> data(size);
      if (size == 0 ||
          (registry.QueryValueEx(key, valueName, &type, data.data(), &size) == kErrorSuccess &&
           type == kRegSz)) {
        text = Utf16OfRegSz(data.data(), std::min<std::size_t>(size, data.size()));
        result.state = text.size() > maxChars ? StoredText::State::kUnreadable
                       : text.empty()         ? StoredText::State::kNone
                                              : StoredText::State::kText;
      }
    }
  }
  registry.CloseKey(key);
  if (result.state == StoredText::State::kText) result.text = rtl::Utf16ToUtf8(text);
  return result;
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
  return ReadTimeServerHostChoice(registry).host;
}

TimeServerHostChoice ReadTimeServerHostChoice(RegistryApi& registry) {
  // A name that can't be read counts as none: the program's own server.
  for (const Place& place : PlacesInOrder()) {
    StoredText host =
        ReadText(registry, place.root, place.path.c_str(), kHostValue, facts::kMaxHostName);
    if (host.state == StoredText::State::kText)
      return {std::move(host.text), place.root == kHkeyLocalMachine};
  }
  return {};
}

void WriteTimeServerHost(RegistryApi& registry, const std::string& host) {
  RegIniFile(registry).WriteString(std::string(facts::kOptionsKey), rtl::Utf16ToUtf8(kHostValue),
                                   host);
}

StoredTimeServerKey ReadTimeServerKey(RegistryApi& registry) {
  // A key that is there but can't be read is no reason to go on without
  // one: it stops the exchange, as a malformed text does.
  for (const Place& place : PlacesInOrder()) {
    const StoredText key =
        ReadText(registry, place.root, place.path.c_str(), kKeyValue, kMaxTimeServerKeyText);
    if (key.state == StoredText::State::kText) return {StoredTimeServerKey::State::kText, key.text};
    if (key.state == StoredText::State::kUnreadable)
      return {StoredTimeServerKey::State::kUnreadable, {}};
  }
  return {};
}

std::optional<std::string> TimeServerKeyText(RegistryApi& registry) {
  const StoredTimeServerKey key = ReadTimeServerKey(registry);
  switch (key.state) {
    case StoredTimeServerKey::State::kNone:
      return std::nullopt;
    case StoredTimeServerKey::State::kText:
      return key.text;
    case StoredTimeServerKey::State::kUnreadable:
      break;
  }
  return std::string();
}

}  // namespace settings

#pragma once
// The seven settings kept under HKEY_CURRENT_USER\SOFTWARE\Zelvane\Options.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "facts/Options.h"
#include "facts/Zones.h"
#include "settings/InternetSettings.h"

namespace settings {

class RegistryApi;  // the seam of the five registry calls: settings/RegistryApi.h

/// The controls and window properties the settings live in. Texts are
/// UTF-8.
class SettingsSurface : public virtual facts::Options {
 public:
  virtual void SetUseProxy(bool ticked) = 0;  // runs CheckBox1Click when the state changes
  virtual void SetSummerTime(bool ticked) = 0;
  virtual void SetProxyAddress(const std::string& text) = 0;
  virtual void SetProxyPort(const std::string& text) = 0;
  virtual int Top() const = 0;  // window's outer top-left, screen pixels
  virtual void SetTop(int top) = 0;
  virtual int Left() const = 0;
  virtual void SetLeft(int left) = 0;
  virtual int OuterWidth() const = 0;  // window's outer size
  virtual int OuterHeight() const = 0;
  virtual void SetZoneIndex(int index) = 0;  // outside 0..24 selects nothing
  virtual int ScreenWidth() const = 0;       // primary display (SM_CXSCREEN)
  virtual int ScreenHeight() const = 0;      // (SM_CYSCREEN)
};

/// What the summer box and the zone list take when nothing is stored, and
/// where the proxy fields look when none of them is stored.
struct SettingsDefaults {
  bool summerTime = false;
  int zoneIndex = facts::kZoneGmt0;
  /// The proxy Windows knows (ChooseInternetProxy); asked only when no proxy
  /// setting is stored, since automatic detection may take seconds.
  std::function<std::optional<ProxyChoice>()> internetProxy;
};

/// The defaults for a Windows zone: its standard bias (Bias + StandardBias of
/// GetTimeZoneInformation, minutes, UTC = local + bias) as the zone list's
/// item when it is a whole number of hours within -12..+12, the summer box
/// ticked while its daylight time is in force; "GMT+0", unticked, otherwise.
SettingsDefaults DefaultsForZone(std::int32_t standardBias, bool daylightNow);

/// Reads the seven values in order and applies each as soon as it is read,
/// the summer box and the zone list defaulting to the given ones, and the
/// proxy box and fields to the Internet settings' proxy when no proxy
/// setting is stored and they name one. Raises rtl::ERegistryException;
/// what was applied before stays.
void LoadSettings(RegistryApi& registry, SettingsSurface& form,
                  const SettingsDefaults& defaults = {});

/// The web time server's name from "TimeServerHost" (REG_SZ): the value
/// under HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Zelvane first, then the one
/// under HKEY_CURRENT_USER\SOFTWARE\Zelvane\Options; an empty value, one
/// longer than 255 characters or of another type counts as none. Empty when
/// neither is set. Only reads; raises nothing.
std::string ReadTimeServerHost(RegistryApi& registry);

/// The web time server's name as the user may see and change it: the
/// policy's when an administrator set one (then it is not the user's to
/// change), else the user's own (empty when none). Only reads; raises
/// nothing.
struct TimeServerHostChoice {
  std::string host;
  bool byPolicy = false;
};
TimeServerHostChoice ReadTimeServerHostChoice(RegistryApi& registry);

/// Stores the user's own name as "TimeServerHost" (REG_SZ) under
/// HKEY_CURRENT_USER\SOFTWARE\Zelvane\Options; an empty name leaves the
/// choice to the built-in one. Raises rtl::ERegistryException.
void WriteTimeServerHost(RegistryApi& registry, const std::string& host);

/// The web time server's public key as "TimeServerKey" (REG_SZ) holds it,
/// found as ReadTimeServerHost finds the name (the policy's value wins).
struct StoredTimeServerKey {
  enum class State {
    kNone,        // neither value is there, or both are empty: pages go unsigned
    kText,        // the first one there, to be parsed (it may be no key)
    kUnreadable,  // the first one there is of another type or too long
  };
  State state = State::kNone;
  std::string text;  // kText: UTF-8
};
/// The longest TimeServerKey text read, in characters (a 4096-bit key's is 712).
inline constexpr std::size_t kMaxTimeServerKeyText = 1024;
/// Only reads; raises nothing.
StoredTimeServerKey ReadTimeServerKey(RegistryApi& registry);
/// The same as the exchange takes it (timesync::SyncSurface::TimeServerKey):
/// nothing for none, "" (no key) for a value that can't be read.
std::optional<std::string> TimeServerKeyText(RegistryApi& registry);

/// Writes the seven values in order from the current state of the form.
/// Raises rtl::ERegistryException; what was written before stays.
void SaveSettings(RegistryApi& registry, SettingsSurface& form);

#ifdef _WIN32
/// The real registry calls.
RegistryApi& PlatformRegistryApi();
#endif

}  // namespace settings

#include "settings/Settings.h"

#include "facts/Product.h"
#include "facts/ProxyDefaults.h"
#include "settings/RegIniFile.h"

namespace settings {

namespace {

const std::string kOptionsKey(facts::kOptionsKey);
}  // namespace

void LoadSettings(RegistryApi& registry, SettingsSurface& form, const SettingsDefaults& defaults) {
  ProxyChoice proxy{{facts::kDefaultProxyAddress, facts::kDefaultProxyPort}, false};
  // Stored settings win: the Internet settings only fill a first start.
  if (defaults.internetProxy && !ProxySettingsStored(registry)) {
    if (const std::optional<ProxyChoice> known = defaults.internetProxy()) proxy = *known;
  }
  RegIniFile ini(registry);
  form.SetUseProxy(ini.ReadBool(kOptionsKey, "UseProxy", proxy.use));
  form.SetSummerTime(ini.ReadBool(kOptionsKey, "SummerTime", defaults.summerTime));
  form.SetProxyAddress(ini.ReadString(kOptionsKey, "Proxy", proxy.address.host));
  form.SetProxyPort(ini.ReadString(kOptionsKey, "Port", proxy.address.port));
  // Centred on the primary screen, each term halved on its own: 768/113
  // gives 384 - 56 = 328, not (768 - 113) / 2 = 327.
  const int defaultTop = form.ScreenHeight() / 2 - form.OuterHeight() / 2;
  form.SetTop(ini.ReadInteger(kOptionsKey, "Top", defaultTop));
  const int defaultLeft = form.ScreenWidth() / 2 - form.OuterWidth() / 2;
  form.SetLeft(ini.ReadInteger(kOptionsKey, "Left", defaultLeft));
  form.SetZoneIndex(ini.ReadInteger(kOptionsKey, "GMT+", defaults.zoneIndex));
}

void SaveSettings(RegistryApi& registry, SettingsSurface& form) {
  RegIniFile ini(registry);
  ini.WriteBool(kOptionsKey, "UseProxy", form.UseProxy());
  ini.WriteBool(kOptionsKey, "SummerTime", form.SummerTime());
  ini.WriteString(kOptionsKey, "Proxy", form.ProxyAddress());
  ini.WriteString(kOptionsKey, "Port", form.ProxyPort());
  ini.WriteInteger(kOptionsKey, "Top", form.Top());
  ini.WriteInteger(kOptionsKey, "Left", form.Left());
  ini.WriteInteger(kOptionsKey, "GMT+", form.ZoneIndex());
}

}  // namespace settings

#pragma once
// The proxy Windows already knows: the user's Internet settings (the
// Internet Options' "LAN settings"), read for a first start that has no
// proxy settings of its own.

#include <optional>
#include <string>
#include <string_view>

namespace settings {

class RegistryApi;  // settings/RegistryApi.h

/// What HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings
/// says. Texts are UTF-8.
struct InternetProxy {
  bool manual = false;        // a proxy server is set and on
  std::string server;         // ProxyServer: "host:port", "http=host:port;https=..."
  std::string bypass;         // ProxyOverride: "*.corp;<local>"
  bool autoDetect = false;    // "Automatically detect settings" (WPAD)
  std::string autoConfigUrl;  // "Use automatic configuration script" (PAC), when on
};

/// The Connections\DefaultConnectionSettings value where there is one
/// (what Windows itself reads: its flags at byte 8, 0x02 manual, 0x04 PAC,
/// 0x08 auto-detect, then the proxy, bypass and script texts each after its
/// length); else the ProxyEnable, ProxyServer, ProxyOverride and
/// AutoConfigURL values. Only reads; raises nothing.
InternetProxy ReadInternetProxy(RegistryApi& registry);

/// A proxy's host and port texts.
struct ProxyAddress {
  std::string host;
  std::string port;
  bool operator==(const ProxyAddress&) const = default;
};

/// The proxy for http in a ProxyServer text: "host:port" for every
/// protocol, or the http= entry of "http=host:port;https=host:port" (none
/// when only others are listed); "http://" before the host is allowed, the
/// port is "80" when none is given. A WinHTTP answer ("host:port" entries
/// separated by ';' or blanks) reads the same, its first entry counting.
std::optional<ProxyAddress> HttpProxyOf(std::string_view proxyServer);

/// Whether a ProxyOverride list (';'-separated, '*' matching any run of
/// characters, any case) names the host; "<local>" names every host
/// without a dot.
bool Bypasses(std::string_view proxyOverride, std::string_view host);

/// WinHTTP's answer for a PAC script or automatic detection.
class AutoProxyApi {
 public:
  virtual ~AutoProxyApi() = default;
  /// WinHttpGetProxyForUrl for the URL, with automatic detection (DHCP and
  /// DNS) when autoDetect, with the script at autoConfigUrl when not empty:
  /// the proxy list it gives (empty for a direct connection), nothing when
  /// it fails.
  virtual std::optional<std::string> ProxyForUrl(const std::string& url, bool autoDetect,
                                                 const std::string& autoConfigUrl) = 0;
};

/// The proxy fields of a first start: the address and port, and whether
/// "Proxy" is ticked.
struct ProxyChoice {
  ProxyAddress address;
  bool use = false;
};

/// What the Internet settings choose for the page at url on host: the
/// manual proxy (ticked unless the bypass list names the host), else the
/// script's or detection's answer through WinHTTP; nothing when they name
/// no proxy for http. autoProxy may be null (no WinHTTP).
std::optional<ProxyChoice> ChooseInternetProxy(const InternetProxy& settings,
                                               const std::string& host, const std::string& url,
                                               AutoProxyApi* autoProxy);

/// Whether any of the proxy settings ("UseProxy", "Proxy", "Port") is stored
/// under HKCU\SOFTWARE\Zelvane\Options.
bool ProxySettingsStored(RegistryApi& registry);

#ifdef _WIN32
/// WinHTTP's WinHttpGetProxyForUrl.
AutoProxyApi& PlatformAutoProxyApi();
#endif

}  // namespace settings

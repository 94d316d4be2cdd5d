#include "settings/InternetSettings.h"

#include <cstdint>
#include <vector>

#include "rtl/AsciiText.h"
#include "rtl/Unicode.h"
#include "settings/RegistryApi.h"

namespace settings {

namespace {

constexpr char16_t kInternetSettingsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char16_t kConnectionsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr char16_t kOptionsKey[] = u"SOFTWARE\\Zelvane\\Options";

// The settings are a few hundred bytes; anything much larger is not theirs.
constexpr std::uint32_t kMaxValueBytes = 64 * 1024;

constexpr std::uint32_t kFlagManual = 0x02;
constexpr std::uint32_t kFlagAutoConfigUrl = 0x04;
constexpr std::uint32_t kFlagAutoDetect = 0x08;

struct Value {
  std::uint32_t type = kRegNone;
  std::vector<unsigned char> data;
};

// One value of an open key, any type; nothing when missing or too large.
std::optional<Value> Query(RegistryApi& registry, RegKey key, const char16_t* name) {
  Value value;
  std::uint32_t size = 0;
  if (registry.QueryValueEx(key, name, &value.type, nullptr, &size) != kErrorSuccess ||
      size > kMaxValueBytes) {
    return std::nullopt;
  }
  value.data.resize(size);
  if (size > 0 &&
      registry.QueryValueEx(key, name, &value.type, value.data.data(), &size) != kErrorSuccess) {
    return std::nullopt;
  }
  value.data.resize(std::min<std::size_t>(size, value.data.size()));
  return value;
}

std::string TextOf(const std::optional<Value>& value) {
  if (!value || (value->type != kRegSz && value->type != kRegExpandSz)) return {};
  return rtl::Utf16ToUtf8(Utf16OfRegSz(value->data.data(), value->data.size()));
}

std::uint32_t DwordOf(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The blob's texts are in the ANSI code page; the names in them are ASCII
// in practice, and the upper half is read as Latin-1.
std::string AnsiText(const unsigned char* p, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i < size && p[i] != 0; ++i) units += static_cast<char16_t>(p[i]);
  return rtl::Utf16ToUtf8(units);
}

// The blob's flags and its three texts; nothing when it is too short for
// what it claims.
std::optional<InternetProxy> FromConnectionSettings(const std::vector<unsigned char>& blob) {
  if (blob.size() < 16) return std::nullopt;
  const std::uint32_t flags = DwordOf(&blob[8]);
  std::string texts[3];
  std::size_t at = 12;
  for (std::string& text : texts) {
    if (blob.size() - at < 4) return std::nullopt;
    const std::uint32_t length = DwordOf(&blob[at]);
    at += 4;
    if (length > blob.size() - at) return std::nullopt;
    text = AnsiText(&blob[at], length);
    at += length;
  }
  InternetProxy proxy;
  proxy.manual = (flags & kFlagManual) != 0 && !texts[0].empty();
  proxy.server = texts[0];
  proxy.bypass = texts[1];
  proxy.autoDetect = (flags & kFlagAutoDetect) != 0;
  if (flags & kFlagAutoConfigUrl) proxy.autoConfigUrl = texts[2];
  return proxy;
}

constexpr auto LowerAscii = rtl::AsciiLower;
constexpr auto SameIgnoringCase = rtl::SameIgnoringAsciiCase;
constexpr auto Trim = rtl::TrimBlanks;

// '*' matches any run of characters; letters in any case.
bool Matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<ProxyAddress> AddressOf(std::string_view entry) {
  entry = Trim(entry);
  if (SameIgnoringCase(entry.substr(0, 7), "http://")) entry.remove_prefix(7);
  while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  if (entry.empty()) return std::nullopt;
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return ProxyAddress{std::string(entry), "80"};
  if (colon == 0) return std::nullopt;
  return ProxyAddress{std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

}  // namespace

InternetProxy ReadInternetProxy(RegistryApi& registry) {
  RegKey key = 0;
  if (registry.OpenKeyEx(kHkeyCurrentUser, kConnectionsKey, 0, kKeyQueryValue, &key) ==
      kErrorSuccess) {
    const std::optional<Value> blob = Query(registry, key, u"DefaultConnectionSettings");
    registry.CloseKey(key);
    if (blob && blob->type == kRegBinary) {
      if (std::optional<InternetProxy> proxy = FromConnectionSettings(blob->data)) return *proxy;
    }
  }
  InternetProxy proxy;
  key = 0;
  if (registry.OpenKeyEx(kHkeyCurrentUser, kInternetSettingsKey, 0, kKeyQueryValue, &key) !=
      kErrorSuccess) {
    return proxy;
  }
  const std::optional<Value> enable = Query(registry, key, u"ProxyEnable");
  proxy.server = TextOf(Query(registry, key, u"ProxyServer"));
  proxy.bypass = TextOf(Query(registry, key, u"ProxyOverride"));
  proxy.autoConfigUrl = TextOf(Query(registry, key, u"AutoConfigURL"));
  registry.CloseKey(key);
  proxy.manual = enable && enable->type == kRegDword && enable->data.size() == 4 &&
                 DwordOf(enable->data.data()) != 0 && !proxy.server.empty();
  return proxy;
}

std::optional<ProxyAddress> HttpProxyOf(std::string_view proxyServer) {
  std::optional<ProxyAddress> forAll;
  std::size_t start = 0;
  while (start <= proxyServer.size()) {
    std::size_t end = proxyServer.find(';', start);
    if (end == std::string_view::npos) end = proxyServer.size();
    std::string_view entry = Trim(proxyServer.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      if (SameIgnoringCase(Trim(entry.substr(0, equals)), "http"))
        return AddressOf(entry.substr(equals + 1));
      continue;
    }
    // WinHTTP may list several proxies in one entry, separated by blanks.
    entry = entry.substr(0, entry.find_first_of(" \t"));
    if (!forAll) forAll = AddressOf(entry);
  }
  return forAll;
}

bool Bypasses(std::string_view proxyOverride, std::string_view host) {
  std::size_t start = 0;
  while (start <= proxyOverride.size()) {
    std::size_t end = proxyOverride.find(';', start);
    if (end == std::string_view::npos) end = proxyOverride.size();
    const std::string_view entry = Trim(proxyOverride.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    if (SameIgnoringCase(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (Matches(entry, host)) {
      return true;
    }
  }
  return false;
}

std::optional<ProxyChoice> ChooseInternetProxy(const InternetProxy& settings,
                                               const std::string& host, const std::string& url,
                                               AutoProxyApi* autoProxy) {
  // Windows tries detection and the script first and the manual proxy when
  // they give no answer.
  if (autoProxy && (settings.autoDetect || !settings.autoConfigUrl.empty())) {
    const std::optional<std::string> answer =
        autoProxy->ProxyForUrl(url, settings.autoDetect, settings.autoConfigUrl);
    if (answer) {
      const std::optional<ProxyAddress> address = HttpProxyOf(*answer);
      if (!address) return std::nullopt;  // the script says: direct
      return ProxyChoice{*address, true};
    }
  }
  if (!settings.manual) return std::nullopt;
  const std::optional<ProxyAddress> address = HttpProxyOf(settings.server);
  if (!address) return std::nullopt;
  return ProxyChoice{*address, !Bypasses(settings.bypass, host)};
}

bool ProxySettingsStored(RegistryApi& registry) {
  RegKey key = 0;
  if (registry.OpenKeyEx(kHkeyCurrentUser, kOptionsKey, 0, kKeyQueryValue, &key) != kErrorSuccess)
    return false;
  bool stored = false;
  for (const char16_t* name : {u"UseProxy", u"Proxy", u"Port"}) {
    std::uint32_t type = kRegNone;
    std::uint32_t size = 0;
    if (registry.QueryValueEx(key, name, &type, nullptr, &size) == kErrorSuccess) stored = true;
  }
  registry.CloseKey(key);
  return stored;
}

}  // namespace settings

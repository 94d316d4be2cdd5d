// WinHTTP's answer for a PAC script or automatic detection. WinHTTP 5.1
// (winhttp.dll) is in every Windows from XP SP1 on.

#include <windows.h>
// windows.h first: winhttp.h uses its types.
#include <winhttp.h>

#include "facts/Product.h"
#include "rtl/Unicode.h"
#include "settings/InternetSettings.h"

namespace settings {

namespace {

class WinHttpAutoProxy final : public AutoProxyApi {
 public:
  std::optional<std::string> ProxyForUrl(const std::string& url, bool autoDetect,
                                         const std::string& autoConfigUrl) override {
    const std::wstring agent = Wide(std::string(facts::kProductName));
    HINTERNET session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return std::nullopt;
    const std::wstring wideUrl = Wide(url);
    const std::wstring script = Wide(autoConfigUrl);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.c_str();
    }
    // A script on an intranet server may want the user's logon.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    std::optional<std::string> answer;
    if (::WinHttpGetProxyForUrl(session, wideUrl.c_str(), &options, &info)) {
      answer = std::string();
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy)
        answer = rtl::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.lpszProxy));
    }
    if (info.lpszProxy) ::GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) ::GlobalFree(info.lpszProxyBypass);
    ::WinHttpCloseHandle(session);
    return answer;
  }

 private:
  static std::wstring Wide(const std::string& text) {
    const std::u16string units = rtl::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
  }
};

}  // namespace

AutoProxyApi& PlatformAutoProxyApi() {
  static WinHttpAutoProxy api;
  return api;
}

}  // namespace settings

// The proxy Windows knows: the Internet settings' two forms, the proxy text's
// forms, the bypass list, and the choice a first start makes of them.

#include <gtest/gtest.h>

#include <string>

#include "FakeRegistry.h"
#include "settings/InternetSettings.h"
#include "settings/RegistryApi.h"

namespace settings_test {
namespace {

using settings::ProxyAddress;

}  // namespace
}  // namespace settings_test

namespace settings {
void PrintTo(const ProxyAddress& address, std::ostream* out) {
  *out << address.host << " port " << address.port;
}
}  // namespace settings

namespace settings_test {
namespace {

const std::string kInternetKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::string kConnectionsKey = kInternetKey + "\\Connections";

std::string Sz(const std::string& text) {
  return Utf16Data(text + '\0');
}

std::string Dword(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// DefaultConnectionSettings as the Internet Options write it: a version,
// a change counter, the flags, then the proxy, bypass and script texts,
// each after its length, then fields this reader does not need.
std::string ConnectionSettings(std::uint32_t flags, const std::string& server,
                               const std::string& bypass, const std::string& script) {
  std::string blob = Dword(0x46) + Dword(7) + Dword(flags);
  for (const std::string& text : {server, bypass, script}) blob += Dword(text.size()) + text;
  return blob + std::string(32, '\0');
}

TEST(InternetSettings, ProxyServerForms) {
  const struct {
    const char* text;
    std::optional<ProxyAddress> http;
  } cases[] = {
      {"proxy.corp:3128", ProxyAddress{"proxy.corp", "3128"}},
      {"http=hp.corp:8080;https=sp.corp:8443", ProxyAddress{"hp.corp", "8080"}},
      {"ftp=f:21; HTTP = hp:8080 ;https=sp:1", ProxyAddress{"hp", "8080"}},
      {"https=sp.corp:8443;ftp=f:21", std::nullopt},
      {"http://proxy.corp:3128/", ProxyAddress{"proxy.corp", "3128"}},
      {"proxy.corp", ProxyAddress{"proxy.corp", "80"}},
      // WinHTTP's answer: a list, the first entry counting.
      {"p1.corp:8080;p2.corp:8080", ProxyAddress{"p1.corp", "8080"}},
      {"p1.corp:8080 p2.corp:80", ProxyAddress{"p1.corp", "8080"}},
      {"", std::nullopt},
      {";;", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::HttpProxyOf(c.text), c.http) << c.text;
}

TEST(InternetSettings, BypassList) {
  const struct {
    const char* list;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"*.corp;<local>", "time.corp", true},
      {"*.corp;<local>", "timehost", true},
      {"*.corp;<local>", "www.timeanddate.com", false},
      {"WWW.TimeAndDate.*", "www.timeanddate.com", true},
      {"*.timeanddate.com", "timeanddate.com", false},
      {"time*date.com", "timeanddate.com", true},
      {"192.168.*; 127.0.0.1 ", "127.0.0.1", true},
      {"*", "anything.example", true},
      {"", "anything.example", false},
      {"<local>", "time.example", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings::Bypasses(c.list, c.host), c.bypassed) << c.list << " / " << c.host;
}

TEST(InternetSettings, ReadsTheValuesAndTheConnectionBlob) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> enable;  // ProxyEnable
    std::string server;                   // ProxyServer, when not empty
    std::optional<std::string> blob;      // DefaultConnectionSettings
    bool manual;
    std::string readServer, bypass, script;
    bool detect;
  } cases[] = {
      {"values, on", 1, "proxy.corp:3128", {}, true, "proxy.corp:3128", "<local>", "", false},
      {"values, off", 0, "proxy.corp:3128", {}, false, "proxy.corp:3128", "<local>", "", false},
      {"values, on without a server", 1, "", {}, false, "", "<local>", "", false},
      {"the blob wins over the values", 1, "old:1",
       ConnectionSettings(0x03, "http=blob.corp:8080;https=s:1", "*.corp", ""), true,
       "http=blob.corp:8080;https=s:1", "*.corp", "", false},
      {"blob, proxy text kept but off", 1, "old:1",
       ConnectionSettings(0x01, "blob.corp:8080", "", ""), false, "blob.corp:8080", "", "", false},
      {"blob, script and detection",
       {},
       "",
       ConnectionSettings(0x0D, "", "", "http://wpad.corp/proxy.pac"),
       false,
       "",
       "",
       "http://wpad.corp/proxy.pac",
       true},
      {"blob, a script text that is off",
       {},
       "",
       ConnectionSettings(0x01, "", "", "http://wpad.corp/proxy.pac"),
       false,
       "",
       "",
       "",
       false},
      {"a blob cut short falls back to the values", 1, "proxy.corp:3128",
       ConnectionSettings(0x03, "blob.corp:8080", "", "").substr(0, 20), true, "proxy.corp:3128",
       "<local>", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    if (c.enable) registry.Put(kInternetKey, "ProxyEnable", settings::kRegDword, Dword(*c.enable));
    if (!c.server.empty())
      registry.Put(kInternetKey, "ProxyServer", settings::kRegSz, Sz(c.server));
    registry.Put(kInternetKey, "ProxyOverride", settings::kRegSz, Sz("<local>"));
    if (c.blob)
      registry.Put(kConnectionsKey, "DefaultConnectionSettings", settings::kRegBinary, *c.blob);
    const settings::InternetProxy proxy = settings::ReadInternetProxy(registry);
    EXPECT_EQ(proxy.manual, c.manual);
    EXPECT_EQ(proxy.server, c.readServer);
    EXPECT_EQ(proxy.bypass, c.bypass);
    EXPECT_EQ(proxy.autoConfigUrl, c.script);
    EXPECT_EQ(proxy.autoDetect, c.detect);
    EXPECT_TRUE(registry.OpenHandles().empty());
    // Reading never writes.
    for (const Call& call : registry.calls()) EXPECT_NE(call.op, Op::Set);
  }
}

class FakeAutoProxy final : public settings::AutoProxyApi {
 public:
  std::optional<std::string> answer;
  std::vector<std::string> asked;
  std::optional<std::string> ProxyForUrl(const std::string& url, bool autoDetect,
                                         const std::string& script) override {
    asked.push_back(url + (autoDetect ? " detect " : " ") + script);
    return answer;
  }
};

TEST(InternetSettings, ChoosesForTheTimeServer) {
  const std::string host = "www.timeanddate.com";
  const std::string url = "http://www.timeanddate.com/page";
  const settings::InternetProxy manual{true, "http=p.corp:8080;https=s:1", "*.corp", false, ""};
  const settings::InternetProxy bypassed{true, "p.corp:8080", "*.timeanddate.com;<local>", false,
                                         ""};
  const settings::InternetProxy script{true, "p.corp:8080", "", false, "http://wpad/x.pac"};
  const settings::InternetProxy detect{false, "", "", true, ""};
  const struct {
    const char* name;
    settings::InternetProxy settings;
    std::optional<std::string> winhttp;
    std::optional<settings::ProxyChoice> chosen;
    std::vector<std::string> asked;
  } cases[] = {
      {"manual", manual, {}, settings::ProxyChoice{{"p.corp", "8080"}, true}, {}},
      {"manual, bypassed: the fields, unticked",
       bypassed,
       {},
       settings::ProxyChoice{{"p.corp", "8080"}, false},
       {}},
      {"the script's answer",
       script,
       "pac.corp:3128; DIRECT",
       settings::ProxyChoice{{"pac.corp", "3128"}, true},
       {url + " http://wpad/x.pac"}},
      {"the script says direct", script, "", std::nullopt, {url + " http://wpad/x.pac"}},
      {"no answer: the manual proxy",
       script,
       std::nullopt,
       settings::ProxyChoice{{"p.corp", "8080"}, true},
       {url + " http://wpad/x.pac"}},
      {"detection",
       detect,
       "wpad.corp:8080",
       settings::ProxyChoice{{"wpad.corp", "8080"}, true},
       {url + " detect "}},
      {"detection fails, no manual proxy", detect, std::nullopt, std::nullopt, {url + " detect "}},
      {"nothing set", {}, "x:1", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAutoProxy autoProxy;
    autoProxy.answer = c.winhttp;
    const auto chosen = settings::ChooseInternetProxy(c.settings, host, url, &autoProxy);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->address, c.chosen->address);
      EXPECT_EQ(chosen->use, c.chosen->use);
    }
    EXPECT_EQ(autoProxy.asked, c.asked);
  }
}

TEST(InternetSettings, ProxySettingsStoredIsAnyOfTheThree) {
  for (const char* name : {"UseProxy", "Proxy", "Port"}) {
    FakeRegistry registry;
    EXPECT_FALSE(settings::ProxySettingsStored(registry));
    registry.Put("SOFTWARE\\Zelvane\\Options", "GMT+", settings::kRegSz, Sz("12"));
    EXPECT_FALSE(settings::ProxySettingsStored(registry));
    registry.Put("SOFTWARE\\Zelvane\\Options", name, settings::kRegSz, Sz("1"));
    EXPECT_TRUE(settings::ProxySettingsStored(registry)) << name;
    EXPECT_TRUE(registry.OpenHandles().empty());
  }
}

}  // namespace
}  // namespace settings_test

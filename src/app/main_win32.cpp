// The program main: without arguments the application object titled
// "Zelvane", the main window Form1 and the message loop (exit code 0); with
// /sync one exchange without a window; with /? the usage.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/Unit1.h"
#include "facts/Product.h"
#include "net/WinSockStartup.h"
#include "rtl/Unicode.h"
#include "rtl/WideText.h"
#include "settings/CredentialPrompt.h"
#include "settings/CredentialStore.h"
#include "settings/InternetSettings.h"
#include "settings/Settings.h"
#include "sync/FetchCommand.h"
#include "sync/TimeServer.h"
#include "ui/Application.h"
#include "unattended/ChangeGuard.h"
#include "unattended/Console.h"
#include "unattended/EventLog.h"
#include "unattended/Program.h"
#include "unattended/ProxyLogins.h"
#include "unattended/UnattendedSync.h"

namespace {

// The arguments after the program name, split as the C run time would.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(rtl::Narrow(argv[i]));
  LocalFree(argv);
  return arguments;
}

std::string ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return rtl::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

// The proxy of the user's Internet settings for the time page.
std::optional<settings::ProxyChoice> InternetProxy() {
  settings::RegistryApi& registry = settings::PlatformRegistryApi();
  const std::string host = timesync::TimeServerName(settings::ReadTimeServerHost(registry));
  return settings::ChooseInternetProxy(settings::ReadInternetProxy(registry), host,
                                       timesync::TimePageUrl(host),
                                       &settings::PlatformAutoProxyApi());
}

// What a first start takes from Windows: the zone, where none is stored,
// and the Internet settings' proxy, where no proxy setting is.
settings::SettingsDefaults WindowsDefaults() {
  settings::SettingsDefaults defaults;
  TIME_ZONE_INFORMATION zone{};
  const DWORD id = GetTimeZoneInformation(&zone);
  if (id != TIME_ZONE_ID_INVALID) {
    defaults =
        settings::DefaultsForZone(zone.Bias + zone.StandardBias, id == TIME_ZONE_ID_DAYLIGHT);
  }
  defaults.internetProxy = InternetProxy;
  return defaults;
}

// The credentials for the proxy of the fields: the stored one, and with a
// prompt the one the user types.
std::function<std::unique_ptr<net::ProxyCredentials>(const std::string&, const std::string&)>
ProxyCredentials(settings::CredentialPromptApi* prompt) {
  return [prompt](const std::string& address, const std::string& port) {
    return std::make_unique<unattended::ProxyLogins>(
        settings::PlatformCredentialApi(), prompt, settings::CredentialTarget(address, port),
        rtl::Utf8(u8"Прокси-сервер ").str() + address + ":" + port +
            rtl::Utf8(u8" требует имя пользователя и пароль").str());
  };
}

// No window during /sync: nothing to paint between the network calls, and
// no one to tell the program to quit.
class NoWindowPump final : public rtl::MessagePump {
 public:
  void ProcessMessages() override {}
  bool Terminated() const override { return false; }
};

class Win32Program final : public unattended::ProgramActions {
 public:
  int RunWindow() override {
    ui::Application application(ui::Win32Windows());
    application.Initialize(app::kApplicationClass);
    application.SetTitle(std::string(facts::kProductName));
    // The dialog is owned by the form, which exists by the time a click
    // brings it.
    const std::unique_ptr<settings::CredentialPromptApi> prompt =
        settings::MakePlatformCredentialPrompt(
            [] { return app::Form1 ? app::Form1->Handle() : nullptr; });
    timesync::FetchServices services = timesync::PlatformFetchServices(application);
    services.proxyCredentials = ProxyCredentials(prompt.get());
    app::TForm1 form(application, settings::PlatformRegistryApi(), net::PlatformWinSockStartup(),
                     services);
    form.WindowsDefaults = WindowsDefaults;
    app::Form1 = &form;
    application.CreateForm(form);
    application.Run();
    return 0;
  }

  void ShowUsage(const std::string& text, bool error) override {
    MessageBoxW(nullptr, rtl::Widen(text).c_str(),
                rtl::Widen(std::string(facts::kProductName)).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
  }

  unattended::SyncOutcome Sync(std::int64_t maxChangeSeconds) override {
    NoWindowPump pump;
    // Never a prompt: no one may be there to answer it.
    timesync::FetchServices services = timesync::PlatformFetchServices(pump);
    services.proxyCredentials = ProxyCredentials(nullptr);
    return unattended::RunUnattendedSync(settings::PlatformRegistryApi(),
                                         net::PlatformWinSockStartup(), services, WindowsDefaults(),
                                         maxChangeSeconds);
  }

  void WriteConsoleLine(const std::string& line) override {
    unattended::PlatformConsole().WriteLine(line);
  }

  void WriteEvent(unattended::SyncOutcome::Kind kind, const std::string& line) override {
    unattended::EventLogApi& api = unattended::PlatformEventLogApi();
    unattended::RegisterSource(api, ModulePath());
    unattended::ReportOutcome(api, kind, line);
  }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Win32Program program;
  return unattended::RunProgram(Arguments(), program);
}

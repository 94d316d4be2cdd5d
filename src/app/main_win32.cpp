// The program main: the application object titled "Zelvane", the main window
// Form1, the message loop; exit code 0.

#include <windows.h>

#include "app/ControlIds.h"
#include "app/Unit1.h"
#include "app/WinSock.h"
#include "settings/Settings.h"
#include "sync/FetchCommand.h"
#include "ui/Application.h"

namespace {

// The Windows zone, for a first start with no zone stored.
settings::SettingsDefaults WindowsZone() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD id = GetTimeZoneInformation(&zone);
  if (id == TIME_ZONE_ID_INVALID) return {};
  return settings::DefaultsForZone(zone.Bias + zone.StandardBias, id == TIME_ZONE_ID_DAYLIGHT);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::Application application;
  application.Initialize(app::kApplicationClass);
  application.SetTitle("Zelvane");
  app::TForm1 form(application, settings::PlatformRegistryApi(), app::PlatformWinSock(),
                   timesync::PlatformFetchServices(application));
  form.WindowsZone = WindowsZone;
  app::Form1 = &form;
  application.CreateForm(form);
  application.Run();
  return 0;
}

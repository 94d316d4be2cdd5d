// The program main: the application object titled "Zelvane", the main window
// Form1, the message loop; exit code 0.

#include <windows.h>

#include "app/ControlIds.h"
#include "app/Unit1.h"
#include "app/WinSock.h"
#include "settings/Settings.h"
#include "sync/FetchCommand.h"
#include "ui/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::Application application;
  application.Initialize(app::kApplicationClass);
  application.SetTitle("Zelvane");
  app::TForm1 form(application, settings::PlatformRegistryApi(), app::PlatformWinSock(),
                   timesync::PlatformFetchServices(application));
  app::Form1 = &form;
  application.CreateForm(form);
  application.Run();
  return 0;
}

#pragma once
// The main window: "Get && Set", the result line, the proxy fields, the
// summer-time box and the zone list. Its caption is the status line.

#include <functional>
#include <string>

#include "settings/Settings.h"
#include "sync/FetchCommand.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"

namespace net {
class WinSockStartup;
}

namespace app {

class TForm1 : public ui::Form, public timesync::SyncSurface, public settings::SettingsSurface {
 public:
  /// Builds the design; the window itself comes with Create(), whose create
  /// event starts WinSock and loads the settings.
  TForm1(ui::Application& application, settings::RegistryApi& registry,
         net::WinSockStartup& winsock, timesync::FetchServices fetch);
  ~TForm1() override;

  ui::Button Button2;
  ui::Edit Edit1;
  ui::CheckBox CheckBox1;
  ui::Edit Edit2;
  ui::Edit Edit3;
  ui::Label Label1;
  ui::CheckBox CheckBox2;
  ui::ComboBox ComboBox1;

  void Button2Click(ui::Component* Sender);
  void FormCreate(ui::Component* Sender);
  void FormDestroy(ui::Component* Sender);
  void CheckBox1Click(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void FormEndSession(ui::Component* Sender);
  /// "Сервер времени..." of the system menu: shows the web time server's
  /// name and stores the one typed, unless an administrator set it.
  void TimeServerItemClick(ui::Component* Sender);

  /// The zone and summer box of a first start, from the Windows zone, and the
  /// proxy of the Internet settings (set by the program main; "GMT+0",
  /// unticked and the design's proxy without it).
  std::function<settings::SettingsDefaults()> WindowsDefaults;

  // What the fetch-and-set command and the settings store read and write.
  bool UseProxy() const override;
  void SetUseProxy(bool ticked) override;
  std::string ProxyPort() const override;
  void SetProxyPort(const std::string& text) override;
  std::string ProxyAddress() const override;
  void SetProxyAddress(const std::string& text) override;
  bool SummerTime() const override;
  void SetSummerTime(bool ticked) override;
  int ZoneIndex() const override;
  void SetZoneIndex(int index) override;
  void SetStatus(const std::string& text) override;
  void SetResult(const std::string& text) override;
  std::string TimeServerHost() const override;
  std::optional<std::string> TimeServerKey() const override;
  int Top() const override;
  void SetTop(int top) override;
  int Left() const override;
  void SetLeft(int left) override;
  int OuterWidth() const override;
  int OuterHeight() const override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

 private:
  settings::RegistryApi& registry_;
  net::WinSockStartup& winsock_;
  timesync::Exchange exchange_;
};

/// The main window, set by the program main before the window is created.
extern TForm1* Form1;

}  // namespace app

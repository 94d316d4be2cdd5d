#include "app/Unit1.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "facts/HostName.h"
#include "facts/Product.h"
#include "facts/ProxyDefaults.h"
#include "facts/Zones.h"
#include "net/WinSockStartup.h"
#include "rtl/DateText.h"
#include "rtl/FormatSettings.h"
#include "rtl/IntRule.h"
#include "rtl/Unicode.h"

namespace app {

TForm1* Form1 = nullptr;

namespace {

ui::FormDesign Design() {
  ui::FormDesign design;
  design.windowClass = kFormClass;
  design.caption = facts::kProductName;
  design.left = 232;
  design.top = 198;
  design.clientWidth = 306;
  design.clientHeight = 85;
  return design;
}

// "GMT-12" .. "GMT+0" .. "GMT+12": the sign always, no leading zero.
std::vector<std::string> ZoneNames() {
  std::vector<std::string> names;
  for (int i = 0; i < facts::kZoneCount; ++i) {
    const int hours = facts::ZoneHours(i);
    names.push_back(std::string("GMT") + (hours < 0 ? "-" : "+") + rtl::IntToStr(std::abs(hours)));
  }
  return names;
}

// The result line's date and time in the user's formats, in the morning and
// in the afternoon: their designators are words of the locale, which the
// form's font must have the glyphs for.
std::vector<std::string> ResultLineSamples() {
  const rtl::FormatSettings& settings = rtl::CurrentFormatSettings();
  std::vector<std::string> samples;
  for (const std::uint16_t hour : {1, 13}) {
    const rtl::SystemTime time{2026, 12, 4, 31, hour, 59, 59, 0};
    samples.push_back(rtl::DateToText(time, settings) + ' ' + rtl::TimeToText(time, settings));
  }
  return samples;
}

}  // namespace

TForm1::TForm1(ui::Application& application, settings::RegistryApi& registry,
               net::WinSockStartup& winsock, timesync::FetchServices fetch)
    : ui::Form(application, Design()),
      Button2(*this, kButton2, {5, 4, 75, 25}, "Get && Set"),
      Edit1(*this, kEdit1, {4, 36, 297, 21}, ""),
      CheckBox1(*this, kCheckBox1, {4, 63, 50, 17}, "Proxy"),
      Edit2(*this, kEdit2, {55, 61, 91, 21}, facts::kDefaultProxyAddress,
            static_cast<int>(facts::kMaxHostName)),  // a host name fits
      Edit3(*this, kEdit3, {182, 61, 40, 21}, facts::kDefaultProxyPort, 5),
      Label1(*this, kLabel1, {159, 64, 21, 13}, "port:"),
      CheckBox2(*this, kCheckBox2, {167, 7, 133, 17}, rtl::Utf8(u8"Летнее время (+1 час)")),
      ComboBox1(*this, kComboBox1, {92, 5, 65, 21}, ZoneNames(), facts::kZoneGmt0,
                facts::kZoneCount),
      registry_(registry),
      winsock_(winsock),
      exchange_(std::move(fetch)) {
  // Creation order is the stacking order; after the label it is also the
  // tab order 0..6.
  AddControls({&Label1, &Button2, &Edit1, &CheckBox1, &Edit2, &Edit3, &CheckBox2, &ComboBox1});
  Edit1.ShowsLater(ResultLineSamples());
  Button2.OnClick = [this](ui::Component* sender) { Button2Click(sender); };
  CheckBox1.OnClick = [this](ui::Component* sender) { CheckBox1Click(sender); };
  OnCreate = [this](ui::Component* sender) { FormCreate(sender); };
  OnClose = [this](ui::Component* sender, ui::CloseAction& action) { FormClose(sender, action); };
  OnDestroy = [this](ui::Component* sender) { FormDestroy(sender); };
  OnEndSession = [this](ui::Component* sender) { FormEndSession(sender); };
  AddSystemMenuItem(kTimeServerItem, rtl::Utf8(u8"Сервер времени..."),
                    [this](ui::Component* sender) { TimeServerItemClick(sender); });
}

TForm1::~TForm1() {
  Destroy();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button2Click(ui::Component*) {
  timesync::FetchAndSet(*this, exchange_);
}

void TForm1::FormCreate(ui::Component*) {
  if (winsock_.Startup(net::kWinSockVersion) != 0)
    MessageBox(rtl::Utf8(u8"Ошибка сети"), "Error", 0);
  try {
    settings::LoadSettings(registry_, *this,
                           WindowsDefaults ? WindowsDefaults() : settings::SettingsDefaults{});
  } catch (...) {
    // A failed load would leave the proxy fields shown with the box
    // unticked; match them to the box before the error is shown.
    CheckBox1Click(nullptr);
    throw;
  }
  CheckBox1Click(nullptr);
}

void TForm1::FormDestroy(ui::Component*) {
  winsock_.Cleanup();
}

void TForm1::CheckBox1Click(ui::Component*) {
  const bool shown = CheckBox1.Checked();
  Edit2.SetVisible(shown);
  Edit3.SetVisible(shown);
  Label1.SetVisible(shown);
}

void TForm1::FormClose(ui::Component*, ui::CloseAction&) {
  // A save that fails (a key the user may not write) is shown once; keeping
  // the window open for it would leave no way to end the program.
  try {
    settings::SaveSettings(registry_, *this);
  } catch (...) {
    App().ShowException(std::current_exception());
  }
}

// Logging off or shutting down with the window open sends no close request;
// without this the choices made since the start would be lost.
void TForm1::TimeServerItemClick(ui::Component*) {
  const settings::TimeServerHostChoice choice = settings::ReadTimeServerHostChoice(registry_);
  ui::TextQuery query;
  query.caption = rtl::Utf8(u8"Сервер времени");
  query.prompt =
      choice.byPolicy
          ? std::string(rtl::Utf8(u8"Сервер задан администратором, изменить его нельзя:"))
          : std::string(rtl::Utf8(u8"Имя веб-сервера, с которого берётся время:"));
  query.text = choice.host;
  query.maxLength = static_cast<int>(facts::kMaxHostName);
  query.readOnly = choice.byPolicy;
  query.cancelText = rtl::Utf8(u8"Отмена");
  if (QueryText(query) && !choice.byPolicy) settings::WriteTimeServerHost(registry_, query.text);
}

void TForm1::FormEndSession(ui::Component*) {
  settings::SaveSettings(registry_, *this);
}

bool TForm1::UseProxy() const {
  return CheckBox1.Checked();
}
void TForm1::SetUseProxy(bool ticked) {
  CheckBox1.SetChecked(ticked);
}
std::string TForm1::ProxyPort() const {
  return Edit3.Text();
}
void TForm1::SetProxyPort(const std::string& text) {
  Edit3.SetText(text);
}
std::string TForm1::ProxyAddress() const {
  return Edit2.Text();
}
void TForm1::SetProxyAddress(const std::string& text) {
  Edit2.SetText(text);
}
bool TForm1::SummerTime() const {
  return CheckBox2.Checked();
}
void TForm1::SetSummerTime(bool ticked) {
  CheckBox2.SetChecked(ticked);
}
int TForm1::ZoneIndex() const {
  return ComboBox1.ItemIndex();
}
void TForm1::SetZoneIndex(int index) {
  ComboBox1.SetItemIndex(index);
}
void TForm1::SetStatus(const std::string& text) {
  SetCaption(text);
}
void TForm1::SetResult(const std::string& text) {
  Edit1.SetText(text);
}
std::string TForm1::TimeServerHost() const {
  return settings::ReadTimeServerHost(registry_);
}

std::optional<std::string> TForm1::TimeServerKey() const {
  return settings::TimeServerKeyText(registry_);
}
int TForm1::Top() const {
  return Form::Top();
}
void TForm1::SetTop(int top) {
  Form::SetTop(top);
}
int TForm1::Left() const {
  return Form::Left();
}
void TForm1::SetLeft(int left) {
  Form::SetLeft(left);
}
int TForm1::OuterWidth() const {
  return Width();
}
int TForm1::OuterHeight() const {
  return Height();
}
int TForm1::ScreenWidth() const {
  return App().ScreenWidth();
}
int TForm1::ScreenHeight() const {
  return App().ScreenHeight();
}

}  // namespace app

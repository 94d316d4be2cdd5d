#pragma once
// The main window as the settings store sees it, starting from its design
// values. Logs every call in order and counts the CheckBox1Click runs that a
// change of the proxy box's state sets off.

#include <string>
#include <vector>

#include "settings/Settings.h"

namespace settings_test {

class FakeSurface final : public settings::SettingsSurface {
 public:
  explicit FakeSurface(std::vector<std::string>* log = nullptr) : log_(log ? log : &ownLog_) {}

  bool useProxy = false;
  bool summerTime = false;
  std::string proxyAddress = "10.10.2.3";
  std::string proxyPort = "3128";
  int top = 198;
  int left = 232;
  int outerWidth = 314;
  int outerHeight = 113;
  int zoneIndex = 12;
  int screenWidth = 1024;
  int screenHeight = 768;
  int checkBox1Clicks = 0;

  const std::vector<std::string>& log() const { return *log_; }

  bool UseProxy() const override {
    Note("UseProxy");
    return useProxy;
  }
  void SetUseProxy(bool ticked) override {
    Note("SetUseProxy");
    if (ticked != useProxy) {
      useProxy = ticked;
      ++checkBox1Clicks;
    }
  }
  bool SummerTime() const override {
    Note("SummerTime");
    return summerTime;
  }
  void SetSummerTime(bool ticked) override {
    Note("SetSummerTime");
    summerTime = ticked;
  }
  std::string ProxyAddress() const override {
    Note("ProxyAddress");
    return proxyAddress;
  }
  void SetProxyAddress(const std::string& text) override {
    Note("SetProxyAddress");
    proxyAddress = text;
  }
  std::string ProxyPort() const override {
    Note("ProxyPort");
    return proxyPort;
  }
  void SetProxyPort(const std::string& text) override {
    Note("SetProxyPort");
    proxyPort = text;
  }
  int Top() const override {
    Note("Top");
    return top;
  }
  void SetTop(int value) override {
    Note("SetTop");
    top = value;
  }
  int Left() const override {
    Note("Left");
    return left;
  }
  void SetLeft(int value) override {
    Note("SetLeft");
    left = value;
  }
  int OuterWidth() const override {
    Note("OuterWidth");
    return outerWidth;
  }
  int OuterHeight() const override {
    Note("OuterHeight");
    return outerHeight;
  }
  int ZoneIndex() const override {
    Note("ZoneIndex");
    return zoneIndex;
  }
  // Like the zone list: an index it has no item for selects nothing.
  void SetZoneIndex(int index) override {
    Note("SetZoneIndex");
    zoneIndex = index >= 0 && index <= 24 ? index : -1;
  }
  int ScreenWidth() const override {
    Note("ScreenWidth");
    return screenWidth;
  }
  int ScreenHeight() const override {
    Note("ScreenHeight");
    return screenHeight;
  }

 private:
  void Note(const char* call) const { log_->push_back(call); }

  std::vector<std::string> ownLog_;
  std::vector<std::string>* log_;
};

}  // namespace settings_test

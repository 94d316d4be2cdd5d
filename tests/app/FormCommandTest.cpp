// "Get && Set" on TForm1: the fetch-and-set command over real sockets on
// 127.0.0.1, reading the window's controls and writing its caption and result
// line, with the application object as its message pump.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeRegistry.h"
#include "FakeWinSock.h"
#include "NetTestSupport.h"
#include "SyncTesting.h"
#include "app/Unit1.h"
#include "net/SocketApi.h"
#include "rtl/FormatSettings.h"
#include "rtl/Unicode.h"
#include "sync/ClockSetter.h"
#include "ui/Application.h"

namespace {

using app::TForm1;

class Button2 : public ::testing::Test {
 protected:
  void SetUp() override {
    app.SetTitle("Zelvane");
    app.SetMessageBoxHook(
        [this](void*, const std::string& text, const std::string& caption, unsigned type) {
          boxes.push_back(caption + "|" + text + "|" + std::to_string(type));
          return ui::kIdOk;
        });
    timesync::FetchServices services;
    services.sockets = &sockets;
    services.resolver = &resolver;
    services.pump = &app;
    services.clock = &clock;
    form = std::make_unique<TForm1>(app, registry, winsock, services);
    app.CreateForm(*form);
  }

  testnet::RecordingSockets sockets{net::PlatformSocketApi()};
  testnet::FakeResolver resolver;
  synctest::TestClock clock;
  std::vector<rtl::SystemTime>& applied = clock.applied;
  std::vector<std::string> log;
  settings_test::FakeRegistry registry;
  testnet::FakeWinSock winsock{log};
  std::vector<std::string> boxes;
  ui::Application app{ui::MemoryWindows()};
  std::unique_ptr<TForm1> form;
};

TEST_F(Button2, PortThatIsNoNumberGoesToTheErrorDisplayAndLeavesTheSurfaces) {
  form->SetUseProxy(true);
  form->Edit3.SetText("abc");
  form->Button2.Click();
  EXPECT_EQ(boxes, std::vector<std::string>{"Zelvane|'abc' is not a valid integer value.|16"});
  EXPECT_EQ(form->Caption(), "Zelvane");
  EXPECT_EQ(form->Edit1.Text(), "");
  EXPECT_EQ(sockets.created.size(), 1u);
  EXPECT_EQ(sockets.closed, sockets.created);
  EXPECT_TRUE(resolver.addressesAsked.empty());
  EXPECT_FALSE(app.Terminated());
}

TEST_F(Button2, ThroughTheProxyFieldsWithZoneAndSummerTimeChosenDuringTheExchange) {
  testnet::LoopbackPeer peer([](testnet::PeerConnection& c) {
    c.ReadRequest();
    c.Send(synctest::kGoodReply);
    c.ShutdownWrite();
    c.ReadToEnd();
  });
  resolver.names[testnet::Loopback()] = "localhost";
  // The result line in a known layout, whatever locale the test runs in.
  const rtl::FormatSettings saved = rtl::CurrentFormatSettings();
  rtl::FormatSettings russian;
  russian.shortDateFormat = "dd.MM.yyyy";
  russian.dateSeparator = ".";
  russian.twelveHour = false;
  rtl::SetCurrentFormatSettings(russian);
  form->SetUseProxy(true);
  form->SetProxyAddress("127.0.0.1");
  form->SetProxyPort(std::to_string(peer.Port()));
  // Runs in the command's pass of pending messages, before the request goes.
  std::string captionDuringExchange;
  app.Post([&] {
    captionDuringExchange = form->Caption();
    form->CheckBox2.Click();
    form->ComboBox1.SetItemIndex(14);  // GMT+2
  });
  form->Button2.Click();
  peer.Join();

  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(captionDuringExchange, std::string(rtl::Utf8(u8"Подключено к 127.0.0.1")));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], (rtl::SystemTime{2024, 12, 2, 17, 19, 0, 34, 567}));
  EXPECT_EQ(form->Caption(), std::string(rtl::Utf8(u8"Готово!")));
  EXPECT_EQ(form->Edit1.Text(), "17.12.2024 19:00:34");
  EXPECT_EQ(sockets.closed, sockets.created);
  rtl::SetCurrentFormatSettings(saved);
}

}  // namespace

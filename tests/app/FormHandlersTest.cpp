// TForm1's create, close and destroy handlers over the window layer in
// memory, with the registry and WinSock faked.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeRegistry.h"
#include "FakeWinSock.h"
#include "app/ControlIds.h"
#include "app/Unit1.h"
#include "rtl/Unicode.h"
#include "settings/RegistryApi.h"
#include "ui/Application.h"

namespace {

using app::TForm1;
using settings_test::Call;
using settings_test::FakeRegistry;
using settings_test::Op;

constexpr char kKey[] = "SOFTWARE\\Zelvane\\Options";
const char* const kSevenValues[] = {"UseProxy", "SummerTime", "Proxy", "Port",
                                    "Top",      "Left",       "GMT+"};

struct Box {
  void* owner;
  std::string text;
  std::string caption;
  unsigned type;
};

class MainWindowHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.log = &log;
    app.SetTitle("Zelvane");
    app.SetMessageBoxHook(
        [this](void* owner, const std::string& text, const std::string& caption, unsigned type) {
          boxes.push_back({owner, text, caption, type});
          log.push_back("Box " + caption);
          return ui::kIdOk;
        });
  }

  // REG_SZ data: the UTF-16 text and its zero character.
  void PutText(const std::string& name, const std::string& text) {
    registry.Put(kKey, name, settings::kRegSz, settings_test::Utf16Data(text + '\0'));
  }
  std::string Stored(const std::string& name) const {
    const auto value = registry.Get(kKey, name);
    if (!value) return "<none>";
    const std::string& data = value->data;
    std::string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      if (data[i + 1] != '\0') return "<not ASCII in UTF-16>";
      text += data[i];
    }
    if (data.size() < 2 || text.back() != '\0') return "<no zero character>";
    text.pop_back();
    return text;
  }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::ptrdiff_t Position(const std::string& prefix) const {
    const auto it = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    });
    return it == log.end() ? -1 : it - log.begin();
  }

  TForm1& Create(std::function<settings::SettingsDefaults()> windowsZone = nullptr) {
    form = std::make_unique<TForm1>(app, registry, winsock, timesync::FetchServices{});
    form->WindowsDefaults = std::move(windowsZone);
    app::Form1 = form.get();
    app.CreateForm(*form);
    return *form;
  }

  bool ProxyFieldsShown() const {
    const bool shown = form->Edit2.Visible();
    EXPECT_EQ(form->Edit3.Visible(), shown);
    EXPECT_EQ(form->Label1.Visible(), shown);
    return shown;
  }

  std::vector<std::string> log;
  FakeRegistry registry;
  testnet::FakeWinSock winsock{log};
  std::vector<Box> boxes;
  ui::Application app{ui::MemoryWindows()};
  std::unique_ptr<TForm1> form;
};

// "Сервер времени..." of the system menu: the dialog shows the name in use
// and stores what is typed, unless an administrator set the name.
TEST_F(MainWindowHandlers, TheTimeServerItemShowsTheNameAndStoresTheUsersOwn) {
  const std::string policyKey = std::string(FakeRegistry::kMachine) + "SOFTWARE\\Policies\\Zelvane";
  const struct {
    const char* name;
    const char* policy;  // the administrator's name, if any
    bool ok;             // OK pressed, else Cancel
    std::string shown;
    bool readOnly;
    std::string stored;
  } rows[] = {
      {"typed and OK", nullptr, true, "time.home.example", false, "time.new.example"},
      {"Cancel keeps the name", nullptr, false, "time.home.example", false, "time.home.example"},
      {"an administrator's name", "time.corp.example", true, "time.corp.example", true,
       "time.home.example"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PutText("TimeServerHost", "time.home.example");
    if (row.policy)
      registry.Put(policyKey, "TimeServerHost", settings::kRegSz,
                   settings_test::Utf16Data(std::string(row.policy) + '\0'));
    std::vector<ui::TextQuery> asked;
    app.SetQueryTextHook([&](void* owner, ui::TextQuery& query) {
      EXPECT_EQ(owner, form->Handle());
      asked.push_back(query);
      query.text = "time.new.example";
      return row.ok;
    });
    TForm1& f = Create();
    f.ChooseSystemMenuItem(app::kTimeServerItem);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, std::string(rtl::Utf8(u8"Сервер времени")));
    EXPECT_EQ(asked[0].text, row.shown);
    EXPECT_EQ(asked[0].readOnly, row.readOnly);
    EXPECT_EQ(
        asked[0].prompt.find(std::string(rtl::Utf8(u8"администратором"))) != std::string::npos,
        row.readOnly);
    EXPECT_EQ(asked[0].maxLength, 255);
    EXPECT_EQ(Stored("TimeServerHost"), row.stored);
    EXPECT_TRUE(boxes.empty());
    form.reset();
  }
}

TEST_F(MainWindowHandlers, FirstStartOpensWithTheDesignAndTheCentredPosition) {
  TForm1& f = Create();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.front(), "WSAStartup 0101");
  EXPECT_EQ(f.Caption(), "Zelvane");
  EXPECT_EQ(f.Edit1.Text(), "");
  EXPECT_FALSE(f.CheckBox1.Checked());
  EXPECT_FALSE(f.CheckBox2.Checked());
  EXPECT_EQ(f.Edit2.Text(), "10.10.2.3");
  EXPECT_EQ(f.Edit3.Text(), "3128");
  EXPECT_EQ(f.ComboBox1.ItemIndex(), 12);
  EXPECT_FALSE(ProxyFieldsShown());
  // 1024 x 768 screen, 312 x 113 window: each half on its own.
  EXPECT_EQ(f.Top(), 384 - 56);
  EXPECT_EQ(f.Left(), 512 - 156);
  EXPECT_FALSE(registry.HasKey(kKey));  // loading writes nothing
  EXPECT_EQ(app::Form1, &f);
}

// A first click on a PC outside GMT+0 must not set the clock hours off: the
// first start takes the Windows zone; what is stored is read as ever.
TEST_F(MainWindowHandlers, FirstStartTakesTheWindowsZoneAndStoredSettingsWin) {
  const auto moscowInSummer = [] { return settings::DefaultsForZone(-180, true); };
  {
    TForm1& f = Create(moscowInSummer);
    EXPECT_EQ(f.ComboBox1.ItemIndex(), 15);  // "GMT+3"
    EXPECT_TRUE(f.CheckBox2.Checked());
    EXPECT_FALSE(registry.HasKey(kKey));
    form.reset();
  }
  PutText("GMT+", "12");
  PutText("SummerTime", "0");
  TForm1& f = Create(moscowInSummer);
  EXPECT_EQ(f.ComboBox1.ItemIndex(), 12);
  EXPECT_FALSE(f.CheckBox2.Checked());
}

// The proxy Windows knows fills the fields of a first start and shows them.
TEST_F(MainWindowHandlers, FirstStartShowsTheProxyWindowsKnows) {
  const auto corporate = [] {
    settings::SettingsDefaults defaults;
    defaults.internetProxy = [] { return settings::ProxyChoice{{"proxy.corp", "8080"}, true}; };
    return defaults;
  };
  {
    TForm1& f = Create(corporate);
    EXPECT_TRUE(f.CheckBox1.Checked());
    EXPECT_TRUE(ProxyFieldsShown());
    EXPECT_EQ(f.Edit2.Text(), "proxy.corp");
    EXPECT_EQ(f.Edit3.Text(), "8080");
    EXPECT_FALSE(registry.HasKey(kKey));
    form.reset();
  }
  PutText("UseProxy", "0");
  TForm1& f = Create(corporate);
  EXPECT_FALSE(f.CheckBox1.Checked());
  EXPECT_FALSE(ProxyFieldsShown());
  EXPECT_EQ(f.Edit2.Text(), "10.10.2.3");
}

TEST_F(MainWindowHandlers, StoredSettingsReachTheControlsAndProxyOnShowsItsFields) {
  PutText("UseProxy", "1");
  PutText("SummerTime", "1");
  PutText("Proxy", "proxy.longer.than.fifteen");
  PutText("Port", "abc");
  PutText("Top", "-8");
  PutText("Left", "40");
  PutText("GMT+", "0");
  TForm1& f = Create();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(f.CheckBox1.Checked());
  EXPECT_TRUE(ProxyFieldsShown());
  EXPECT_TRUE(f.SummerTime());
  EXPECT_EQ(f.ProxyAddress(), "proxy.longer.than.fifteen");
  EXPECT_EQ(f.ProxyPort(), "abc");
  EXPECT_EQ(f.Top(), -8);
  EXPECT_EQ(f.Left(), 40);
  EXPECT_EQ(f.ZoneIndex(), 0);
}

TEST_F(MainWindowHandlers, ZoneOutsideTheListChoosesNoneAndIsSavedAsMinusOne) {
  PutText("GMT+", "30");
  TForm1& f = Create();
  EXPECT_EQ(f.ComboBox1.ItemIndex(), -1);
  f.Close();
  EXPECT_EQ(Stored("GMT+"), "-1");
}

TEST_F(MainWindowHandlers, ProxyBoxShowsAndHidesItsFieldsAndTypedTextsAreSaved) {
  TForm1& f = Create();
  f.CheckBox1.Click();
  EXPECT_TRUE(ProxyFieldsShown());
  f.Edit2.SetText("192.168.0.1");
  f.Edit3.SetText("8080");
  f.CheckBox1.Click();
  EXPECT_FALSE(ProxyFieldsShown());
  EXPECT_EQ(f.Edit2.Text(), "192.168.0.1");
  f.CheckBox2.Click();
  f.ComboBox1.SetItemIndex(15);
  f.Close();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(Stored("UseProxy"), "0");
  EXPECT_EQ(Stored("SummerTime"), "1");
  EXPECT_EQ(Stored("Proxy"), "192.168.0.1");
  EXPECT_EQ(Stored("Port"), "8080");
  EXPECT_EQ(Stored("GMT+"), "15");
}

TEST_F(MainWindowHandlers, FailedWinSockStartShowsTheNetworkBoxFirstAndGoesOn) {
  winsock.startupResult = 10091;  // WSASYSNOTREADY
  PutText("SummerTime", "1");
  TForm1& f = Create();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(rtl::Utf8(u8"Ошибка сети")));
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].type, 0u);  // OK only, no icon
  EXPECT_EQ(boxes[0].owner, f.Handle());
  EXPECT_EQ(Position("WSAStartup"), 0);
  EXPECT_EQ(Position("Box Error"), 1);
  EXPECT_GT(Position("Open"), 1);
  EXPECT_TRUE(f.CheckBox2.Checked());
  EXPECT_FALSE(ProxyFieldsShown());
  // Clean-up runs whether or not the start-up succeeded.
  f.Destroy();
  EXPECT_EQ(log.back(), "WSACleanup");
}

// A failing value stops the load: what came before it is applied, it and
// what follows keep the design values, and the window still opens.
TEST_F(MainWindowHandlers, FailedLoadIsShownAndTheProxyFieldsStillFollowTheBox) {
  for (const bool useProxy : {false, true}) {
    SCOPED_TRACE(useProxy ? "proxy on" : "proxy off");
    log.clear();
    boxes.clear();
    registry = FakeRegistry();
    registry.log = &log;
    PutText("UseProxy", useProxy ? "1" : "0");
    PutText("SummerTime", "1");
    PutText("Proxy", "proxy.example");
    PutText("Port", "8080");
    registry.Put(kKey, "Top", settings::kRegDword, std::string("\x10\0\0\0", 4));
    PutText("Left", "10");
    PutText("GMT+", "3");
    TForm1& f = Create();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid data type for 'Top'");
    EXPECT_EQ(boxes[0].caption, "Zelvane");
    EXPECT_EQ(boxes[0].type, 16u);
    EXPECT_TRUE(f.Created());
    EXPECT_EQ(f.UseProxy(), useProxy);
    EXPECT_EQ(ProxyFieldsShown(), useProxy);
    EXPECT_TRUE(f.SummerTime());
    EXPECT_EQ(f.ProxyAddress(), "proxy.example");
    EXPECT_EQ(f.ProxyPort(), "8080");
    EXPECT_EQ(f.Top(), 198);
    EXPECT_EQ(f.Left(), 232);
    EXPECT_EQ(f.ZoneIndex(), 12);
    form.reset();
  }
}

TEST_F(MainWindowHandlers, FailedSaveIsShownOnceAndTheWindowClosesAnyway) {
  TForm1& f = Create();
  registry.refuse = [&](const Call& call) {
    return call.op == Op::Set && call.name == "Port" ? settings::kErrorAccessDenied
                                                     : settings::kErrorSuccess;
  };
  f.Close();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to set data for 'Port'");  // ends in a quote: no full stop
  EXPECT_EQ(boxes[0].caption, "Zelvane");
  EXPECT_EQ(boxes[0].type, 16u);
  EXPECT_TRUE(app.Terminated());
  // What came before the failing value is written; nothing after it.
  EXPECT_EQ(Stored("Proxy"), "10.10.2.3");
  EXPECT_EQ(Stored("Top"), "<none>");
}

TEST_F(MainWindowHandlers, KeyThatCannotBeCreatedGetsTheFullStop) {
  TForm1& f = Create();
  registry.DenyWrite(kKey);
  registry.DenyWrite("SOFTWARE\\Zelvane");
  registry.refuse = [](const Call& call) {
    return call.op == Op::Create ? settings::kErrorAccessDenied : settings::kErrorSuccess;
  };
  f.Close();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to create key SOFTWARE\\Zelvane\\Options.");
  // Shown once; the close goes on, so the program can end.
  EXPECT_TRUE(app.Terminated());
}

TEST_F(MainWindowHandlers, SessionEndSavesWithoutACloseAndDropsAFailureSilently) {
  TForm1& f = Create();
  f.CheckBox2.SetChecked(true);
  f.SetZoneIndex(14);
  f.EndSession();
  EXPECT_EQ(Stored("SummerTime"), "1");
  EXPECT_EQ(Stored("GMT+"), "14");
  for (const char* name : kSevenValues) EXPECT_NE(Stored(name), "<none>") << name;
  EXPECT_FALSE(app.Terminated());  // no close request: Windows ends the process

  registry.refuse = [](const Call& call) {
    return call.op == Op::Set ? settings::kErrorAccessDenied : settings::kErrorSuccess;
  };
  f.SetZoneIndex(3);
  EXPECT_NO_THROW(f.EndSession());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Stored("GMT+"), "14");
}

TEST_F(MainWindowHandlers, RunShowsTheWindowSavesAtCloseAndCleansUpLast) {
  winsock.startupResult = 10091;
  TForm1& f = Create();
  bool shown = false;
  app.Post([&] {
    shown = f.Visible();
    f.Close();
  });
  app.Run();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(f.Created());
  EXPECT_EQ(log.back(), "WSACleanup");
  EXPECT_LT(Position("Set"), Position("WSACleanup"));
  for (const char* name : kSevenValues) EXPECT_NE(Stored(name), "<none>") << name;
  EXPECT_EQ(std::count(log.begin(), log.end(), "WSACleanup"), 1);
}

TEST_F(MainWindowHandlers, StatusAndResultLinesAreTheCaptionAndEdit1) {
  TForm1& f = Create();
  const std::string done = rtl::Utf8(u8"Готово!");
  f.SetStatus(done);
  f.SetResult("18.12.2026 15:52:01");
  EXPECT_EQ(f.Caption(), done);
  EXPECT_EQ(f.Edit1.Text(), "18.12.2026 15:52:01");
}

}  // namespace

// Load and save against stored data, on the fake registry and, in the Win32
// build, on the real registry of the Wine prefix.

#include <gtest/gtest.h>

#include <functional>

#include "FakeSurface.h"
#include "StoreBackend.h"
#include "rtl/Exception.h"
#include "rtl/IntRule.h"
#include "rtl/Unicode.h"
#include "settings/Settings.h"

namespace settings_test {
namespace {

using settings::kRegBinary;
using settings::kRegDword;
using settings::kRegExpandSz;
using settings::kRegMultiSz;
using settings::kRegNone;
using settings::kRegSz;
using State = std::map<std::string, std::string>;

const char* const kValueOrder[] = {"UseProxy", "SummerTime", "Proxy", "Port",
                                   "Top",      "Left",       "GMT+"};

// The form's seven settings as the texts a save would store.
State Snap(const FakeSurface& form) {
  return {{"UseProxy", form.useProxy ? "1" : "0"},
          {"SummerTime", form.summerTime ? "1" : "0"},
          {"Proxy", form.proxyAddress},
          {"Port", form.proxyPort},
          {"Top", rtl::IntToStr(form.top)},
          {"Left", rtl::IntToStr(form.left)},
          {"GMT+", rtl::IntToStr(form.zoneIndex)}};
}

// What a first run shows on a 1024 x 768 screen with the 314 x 113 window.
const State kDefaults = {{"UseProxy", "0"}, {"SummerTime", "0"}, {"Proxy", "10.10.2.3"},
                         {"Port", "3128"},  {"Top", "328"},      {"Left", "355"},
                         {"GMT+", "12"}};
// The window as designed, before anything is loaded.
const State kDesign = {{"UseProxy", "0"}, {"SummerTime", "0"}, {"Proxy", "10.10.2.3"},
                       {"Port", "3128"},  {"Top", "198"},      {"Left", "232"},
                       {"GMT+", "12"}};

// Loading or saving, and the message of the registry error it raised ("" for none).
using Operation = std::function<void(settings::RegistryApi&, settings::SettingsSurface&)>;
const Operation kLoad = [](settings::RegistryApi& r, settings::SettingsSurface& f) {
  settings::LoadSettings(r, f);
};
const Operation kSave = settings::SaveSettings;

std::string ErrorOf(const Operation& operation, StoreBackend& backend, FakeSurface& form) {
  try {
    operation(backend.Api(), form);
  } catch (const rtl::ERegistryException& e) {
    return e.Message();
  }
  return "";
}

using Factory = std::unique_ptr<StoreBackend> (*)();

class SettingsStore : public ::testing::TestWithParam<Factory> {
 protected:
  void SetUp() override { backend = GetParam()(); }
  void TearDown() override {
    if (backend) backend->ExpectBalanced();
  }
  // A clean registry for the next case of a table.
  void Fresh() {
    backend->ExpectBalanced();
    backend.reset();
    backend = GetParam()();
  }
  std::unique_ptr<StoreBackend> backend;
};

TEST_P(SettingsStore, FirstRunLoadsDefaultsAndCreatesNothing) {
  FakeSurface form;
  settings::LoadSettings(backend->Api(), form);
  EXPECT_EQ(Snap(form), kDefaults);
  EXPECT_EQ(form.checkBox1Clicks, 0);
  EXPECT_FALSE(backend->KeyExists(kZelvaneKey));
}

TEST_P(SettingsStore, FirstStartTakesTheProxyWindowsKnows) {
  const struct {
    const char* name;
    std::optional<settings::ProxyChoice> known;
    State expected;
  } cases[] = {
      {"a proxy for the time server",
       settings::ProxyChoice{{"proxy.corp", "8080"}, true},
       {{"UseProxy", "1"}, {"Proxy", "proxy.corp"}, {"Port", "8080"}}},
      {"bypassed: the fields, unticked",
       settings::ProxyChoice{{"proxy.corp", "8080"}, false},
       {{"UseProxy", "0"}, {"Proxy", "proxy.corp"}, {"Port", "8080"}}},
      {"none", std::nullopt, {{"UseProxy", "0"}, {"Proxy", "10.10.2.3"}, {"Port", "3128"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    int asked = 0;
    settings::SettingsDefaults defaults;
    defaults.internetProxy = [&] {
      ++asked;
      return c.known;
    };
    FakeSurface form;
    settings::LoadSettings(backend->Api(), form, defaults);
    State expected = kDefaults;
    for (const auto& [name, value] : c.expected) expected[name] = value;
    EXPECT_EQ(Snap(form), expected);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(backend->KeyExists(kZelvaneKey));
  }
}

TEST_P(SettingsStore, AnyStoredProxySettingWinsOverWindows) {
  for (const char* name : {"UseProxy", "Proxy", "Port"}) {
    SCOPED_TRACE(name);
    Fresh();
    backend->Seed(name, kRegSz, Sz(u"1"));
    int asked = 0;
    settings::SettingsDefaults defaults;
    defaults.internetProxy = [&] {
      ++asked;
      return settings::ProxyChoice{{"proxy.corp", "8080"}, true};
    };
    FakeSurface form;
    settings::LoadSettings(backend->Api(), form, defaults);
    State expected = kDefaults;
    expected[name] = "1";
    EXPECT_EQ(Snap(form), expected);
    EXPECT_EQ(asked, 0);
  }
}

TEST_P(SettingsStore, FirstSaveStoresExactlySevenStrings) {
  FakeSurface form;
  settings::LoadSettings(backend->Api(), form);
  settings::SaveSettings(backend->Api(), form);
  const std::map<std::string, StoredValue> expected = {
      {"UseProxy", {kRegSz, Sz(u"0")}},      {"SummerTime", {kRegSz, Sz(u"0")}},
      {"Proxy", {kRegSz, Sz(u"10.10.2.3")}}, {"Port", {kRegSz, Sz(u"3128")}},
      {"Top", {kRegSz, Sz(u"328")}},         {"Left", {kRegSz, Sz(u"355")}},
      {"GMT+", {kRegSz, Sz(u"12")}}};
  EXPECT_EQ(backend->Stored(), expected);
}

TEST_P(SettingsStore, SaveThenLoadRoundTripsEveryValue) {
  FakeSurface saved;
  saved.useProxy = true;
  saved.summerTime = true;
  saved.proxyAddress = "";  // an empty text is one zero character, not a missing value
  saved.proxyPort = rtl::Utf8(u8"порт");
  saved.top = -8;
  saved.left = 1500;
  saved.zoneIndex = 24;
  backend->Seed("Top", kRegDword, std::string("\x64\0\0\0", 4));  // replaced by a string
  settings::SaveSettings(backend->Api(), saved);

  const auto stored = backend->Stored();
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored.at("UseProxy"), (StoredValue{kRegSz, Sz(u"1")}));
  EXPECT_EQ(stored.at("SummerTime"), (StoredValue{kRegSz, Sz(u"1")}));
  EXPECT_EQ(stored.at("Proxy"), (StoredValue{kRegSz, std::string(2, '\0')}));
  EXPECT_EQ(stored.at("Port"), (StoredValue{kRegSz, Sz(u"\u043f\u043e\u0440\u0442")}));
  EXPECT_EQ(stored.at("Top"), (StoredValue{kRegSz, Sz(u"-8")}));
  EXPECT_EQ(stored.at("Left"), (StoredValue{kRegSz, Sz(u"1500")}));
  EXPECT_EQ(stored.at("GMT+"), (StoredValue{kRegSz, Sz(u"24")}));

  FakeSurface loaded;
  settings::LoadSettings(backend->Api(), loaded);
  EXPECT_EQ(Snap(loaded), Snap(saved));
  EXPECT_EQ(loaded.checkBox1Clicks, 1);
}

struct ReadCase {
  const char* name;
  std::uint32_t type;
  std::string data;
  const char* shown;  // the setting's text after loading
};

TEST_P(SettingsStore, StoredTextsReadByTheirKindsRules) {
  const ReadCase cases[] = {
      {"UseProxy", kRegSz, Sz(u"2"), "1"},
      {"UseProxy", kRegSz, Sz(u"-1"), "1"},
      {"UseProxy", kRegSz, Sz(u"$1"), "1"},
      {"UseProxy", kRegSz, Sz(u"0"), "0"},
      {"UseProxy", kRegSz, Sz(u"true"), "0"},
      {"UseProxy", kRegSz, Sz(u"on"), "0"},
      {"UseProxy", kRegSz, Sz(u""), "0"},
      {"SummerTime", kRegSz, Sz(u"1"), "1"},
      {"Proxy", kRegSz, Sz(u""), ""},
      {"Proxy", kRegSz, "", ""},  // size 0
      {"Proxy", kRegExpandSz, Sz(u"%SystemRoot%\\x"), "%SystemRoot%\\x"},
      {"Proxy", kRegSz, Utf16Bytes(u"10.1.1.1"), "10.1.1.1"},  // no zero character at all
      {"Proxy", kRegSz, Sz(std::u16string_view(u"1.2.3.4\0tail", 12)), "1.2.3.4"},
      // An odd last byte belongs to no character.
      {"Proxy", kRegSz, Utf16Bytes(u"10.2") + "\x35", "10.2"},
      // A zero byte is no zero character: U+0100 is the bytes 00 01.
      {"Proxy", kRegSz, Sz(u"\u0100"), "\xC4\x80"},
      // Characters beyond code page 1251, one of them beyond U+FFFF.
      {"Proxy", kRegSz, Sz(u"\u03c7\u03ce\u03c1\u03bf\u03c2-\u4ee3\u7406-\U0001F600"),
       "\xCF\x87\xCF\x8E\xCF\x81\xCE\xBF\xCF\x82-\xE4\xBB\xA3\xE7\x90\x86-\xF0\x9F\x98\x80"},
      {"Port", kRegSz, Sz(u"abc"), "abc"},
      {"Top", kRegSz, Sz(u" 100"), "100"},
      {"Top", kRegSz, Sz(u"100 "), "328"},
      {"Top", kRegSz, Sz(u"-8"), "-8"},
      {"Top", kRegDword, "", "328"},  // size 0 is an empty text whatever the type
      {"Left", kRegBinary, "", "355"},
      {"Left", kRegSz, Sz(u"$10"), "16"},
      {"Left", kRegSz, Sz(u"abc"), "355"},
      {"GMT+", kRegSz, Sz(u"0x0C"), "12"},
      {"GMT+", kRegSz, Sz(u"$C"), "12"},
      {"GMT+", kRegSz, Sz(u"0"), "0"},
      {"GMT+", kRegSz, Sz(u"24"), "24"},
      {"GMT+", kRegSz, Sz(u"30"), "-1"},
      {"GMT+", kRegSz, Sz(u"-5"), "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + testing::PrintToString(c.data) + " of type " +
                 std::to_string(c.type));
    Fresh();
    backend->Seed(c.name, c.type, c.data);
    FakeSurface form;
    EXPECT_EQ(ErrorOf(kLoad, *backend, form), "");
    State expected = kDefaults;
    expected[c.name] = c.shown;
    EXPECT_EQ(Snap(form), expected);
    EXPECT_EQ(form.checkBox1Clicks, form.useProxy ? 1 : 0);
  }
}

TEST_P(SettingsStore, ZoneOutOfRangeIsSavedAsNoSelection) {
  backend->Seed("GMT+", kRegSz, Sz(u"30"));
  FakeSurface form;
  settings::LoadSettings(backend->Api(), form);
  settings::SaveSettings(backend->Api(), form);
  EXPECT_EQ(backend->Stored().at("GMT+"), (StoredValue{kRegSz, Sz(u"-1")}));
}

struct TypeCase {
  const char* name;
  std::uint32_t type;
  std::string data;
};

TEST_P(SettingsStore, DataOfAnotherTypeStopsLoadingAtThatValue) {
  const State seeded = {{"UseProxy", "1"}, {"SummerTime", "1"}, {"Proxy", "p"}, {"Port", "9"},
                        {"Top", "10"},     {"Left", "20"},      {"GMT+", "3"}};
  const TypeCase cases[] = {
      {"Top", kRegDword, std::string("\x64\0\0\0", 4)},
      {"UseProxy", kRegDword, std::string("\x01\0\0\0", 4)},
      {"Proxy", kRegBinary, "\x01"},
      {"Port", kRegMultiSz, std::string("a\0\0", 3)},
      {"GMT+", kRegNone, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    for (const auto& [name, text] : seeded)
      backend->Seed(name, kRegSz, Sz(std::u16string(text.begin(), text.end())));  // ASCII
    backend->Seed(c.name, c.type, c.data);
    FakeSurface form;
    EXPECT_EQ(ErrorOf(kLoad, *backend, form),
              std::string("Invalid data type for '") + c.name + "'");
    // Applied as read: the values before the failing one, design values from it on.
    State expected = kDesign;
    for (const char* name : kValueOrder) {
      if (name == std::string(c.name)) break;
      expected[name] = seeded.at(name);
    }
    EXPECT_EQ(Snap(form), expected);
  }
}

TEST_P(SettingsStore, KeyWithoutWriteRightsLoadsDefaultsAndRefusesSaving) {
  for (const char* name : kValueOrder) backend->Seed(name, kRegSz, Sz(u"7"));
  const auto before = backend->Stored();
  backend->DenyWrite();
  if (HasFatalFailure()) return;

  FakeSurface form;
  EXPECT_EQ(ErrorOf(kLoad, *backend, form), "");
  EXPECT_EQ(Snap(form), kDefaults);
  EXPECT_EQ(ErrorOf(kSave, *backend, form), "Failed to create key SOFTWARE\\Zelvane\\Options");
  EXPECT_EQ(backend->Stored(), before);
}

INSTANTIATE_TEST_SUITE_P(Fake, SettingsStore, ::testing::Values(&MakeFakeBackend));
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Registry, SettingsStore, ::testing::Values(&MakeRealBackend));
#endif

}  // namespace
}  // namespace settings_test

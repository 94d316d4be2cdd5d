// The exact registry calls of each read and write, and the order in which
// loading and saving reach the registry and the form, on the fake registry.

#include <gtest/gtest.h>

#include "FakeRegistry.h"
#include "FakeSurface.h"
#include "StoreBackend.h"
#include "rtl/Exception.h"
#include "settings/RegIniFile.h"
#include "settings/Settings.h"

namespace settings_test {
namespace {

using namespace settings;

std::vector<Op> Ops(const FakeRegistry& fake) {
  std::vector<Op> ops;
  for (const auto& call : fake.calls()) ops.push_back(call.op);
  return ops;
}

// Every Open and Create names the options key under HKCU with full access,
// every other call uses a handle that was opened before and not yet closed.
void ExpectWellFormed(const FakeRegistry& fake) {
  std::set<RegKey> open;
  for (const auto& call : fake.calls()) {
    switch (call.op) {
      case Op::Open:
      case Op::Create:
        EXPECT_EQ(call.key, kHkeyCurrentUser);
        EXPECT_EQ(call.path, kOptionsKey);
        EXPECT_EQ(call.access, kKeyAllAccess);
        EXPECT_EQ(call.options, call.op == Op::Open ? 0u : kRegOptionNonVolatile);
        if (call.opened != 0) open.insert(call.opened);
        break;
      case Op::Close:
        EXPECT_EQ(open.erase(call.key), 1u) << "closed a key that was not open";
        break;
      default:
        EXPECT_TRUE(open.count(call.key)) << OpName(call.op) << " on a key that is not open";
    }
  }
}

struct ReadPath {
  const char* what;
  bool seedKey;
  std::uint32_t type;
  std::string data;
  Op refusedOp;  // Op::Close for none
  RegStatus refusal;
  std::vector<Op> ops;
  const char* result;
  const char* error;
};

TEST(RegIniFile, EveryReadOpensQueriesAndClosesOnEveryPath) {
  const std::vector<Op> full = {Op::Open, Op::QueryInfo, Op::QueryData, Op::Close};
  const std::vector<Op> infoOnly = {Op::Open, Op::QueryInfo, Op::Close};
  const ReadPath paths[] = {
      {"string", true, kRegSz, Sz(u"v"), Op::Close, 0, full, "v", ""},
      {"no key", false, 0, "", Op::Close, 0, {Op::Open}, "default", ""},
      {"open refused", true, kRegSz, "x", Op::Open, kErrorAccessDenied, {Op::Open}, "default", ""},
      {"no value", true, 0, "", Op::Close, 0, infoOnly, "default", ""},
      {"size query refused", true, kRegSz, "x", Op::QueryInfo, kErrorAccessDenied, infoOnly,
       "default", ""},
      {"size 0", true, kRegDword, "", Op::Close, 0, infoOnly, "", ""},
      {"wrong type", true, kRegDword, "abcd", Op::Close, 0, full, "",
       "Invalid data type for 'Name'"},
      {"data read fails", true, kRegSz, "x", Op::QueryData, kErrorMoreData, full, "",
       "Failed to get data for 'Name'"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.what);
    FakeRegistry fake;
    if (p.seedKey) fake.Put(kOptionsKey, "Other", kRegSz, Sz(u"o"));
    if (p.type != 0) fake.Put(kOptionsKey, "Name", p.type, p.data);
    fake.refuse = [&p](const Call& call) {
      return call.op == p.refusedOp ? p.refusal : kErrorSuccess;
    };
    RegIniFile ini(fake);
    std::string result;
    std::string error;
    try {
      result = ini.ReadString(kOptionsKey, "Name", "default");
    } catch (const rtl::ERegistryException& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, p.error);
    if (error.empty()) {
      EXPECT_EQ(result, p.result);
    }
    EXPECT_EQ(Ops(fake), p.ops);
    ExpectWellFormed(fake);
    EXPECT_TRUE(fake.OpenHandles().empty());
    for (const auto& call : fake.calls()) {
      if (call.op == Op::QueryInfo || call.op == Op::QueryData) {
        EXPECT_EQ(call.name, "Name");
      }
      if (call.op == Op::QueryData) {
        EXPECT_EQ(call.size, p.data.size()) << "buffer size";
      }
    }
  }
}

struct WritePath {
  const char* what;
  Op refusedOp;  // Op::QueryInfo for none: writing never queries
  std::vector<Op> ops;
  bool stored;
  const char* error;
};

TEST(RegIniFile, EveryWriteCreatesClosesOpensSetsAndCloses) {
  const WritePath paths[] = {
      {"written", Op::QueryInfo, {Op::Create, Op::Close, Op::Open, Op::Set, Op::Close}, true, ""},
      {"create refused",
       Op::Create,
       {Op::Create},
       false,
       "Failed to create key SOFTWARE\\Zelvane\\Options"},
      {"open refused", Op::Open, {Op::Create, Op::Close, Op::Open}, false, ""},
      {"set refused",
       Op::Set,
       {Op::Create, Op::Close, Op::Open, Op::Set, Op::Close},
       false,
       "Failed to set data for 'Proxy'"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.what);
    FakeRegistry fake;
    fake.refuse = [&p](const Call& call) {
      return call.op == p.refusedOp ? kErrorAccessDenied : kErrorSuccess;
    };
    RegIniFile ini(fake);
    std::string error;
    try {
      ini.WriteString(kOptionsKey, "Proxy", "1.2.3.4");
    } catch (const rtl::ERegistryException& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, p.error);
    EXPECT_EQ(Ops(fake), p.ops);
    ExpectWellFormed(fake);
    EXPECT_TRUE(fake.OpenHandles().empty());
    EXPECT_EQ(fake.Get(kOptionsKey, "Proxy").has_value(), p.stored);
    for (const auto& call : fake.calls()) {
      if (call.op != Op::Set) continue;
      EXPECT_EQ(call.name, "Proxy");
      EXPECT_EQ(call.type, kRegSz);
      EXPECT_EQ(call.data, Sz(u"1.2.3.4"));
      EXPECT_EQ(call.size, 16u);
    }
  }
}

TEST(RegIniFile, WritesIntegersAndBooleansAsDecimalText) {
  FakeRegistry fake;
  RegIniFile ini(fake);
  ini.WriteInteger(kOptionsKey, "A", -8);
  ini.WriteInteger(kOptionsKey, "B", INT32_MIN);
  ini.WriteBool(kOptionsKey, "C", true);
  ini.WriteBool(kOptionsKey, "D", false);
  EXPECT_EQ(fake.Get(kOptionsKey, "A"), (StoredValue{kRegSz, Sz(u"-8")}));
  EXPECT_EQ(fake.Get(kOptionsKey, "B"), (StoredValue{kRegSz, Sz(u"-2147483648")}));
  EXPECT_EQ(fake.Get(kOptionsKey, "C"), (StoredValue{kRegSz, Sz(u"1")}));
  EXPECT_EQ(fake.Get(kOptionsKey, "D"), (StoredValue{kRegSz, Sz(u"0")}));
  EXPECT_EQ(ini.ReadInteger(kOptionsKey, "B", 5), INT32_MIN);
  EXPECT_TRUE(ini.ReadBool(kOptionsKey, "C", false));
  EXPECT_FALSE(ini.ReadBool(kOptionsKey, "D", true));
  EXPECT_TRUE(ini.ReadBool(kOptionsKey, "missing", true));
}

TEST(RegIniFile, TextsAreStoredAsUtf16AndReadBackUnchanged) {
  FakeRegistry fake;
  RegIniFile ini(fake);
  // Greek, Chinese and a character beyond U+FFFF, in UTF-8.
  const std::string text = "\xCF\x87-\xE4\xBB\xA3-\xF0\x9F\x98\x80";
  ini.WriteString(kOptionsKey, "P", text);
  EXPECT_EQ(fake.Get(kOptionsKey, "P"), (StoredValue{kRegSz, Sz(u"\u03c7-\u4ee3-\U0001F600")}));
  EXPECT_EQ(fake.calls()[3].size, 14u) << "the size counts bytes: 6 units and the zero";
  EXPECT_EQ(ini.ReadString(kOptionsKey, "P", "default"), text);
  // Bytes that are no UTF-8 are stored as the replacement character.
  ini.WriteString(kOptionsKey, "Q", "a\xFF");
  EXPECT_EQ(fake.Get(kOptionsKey, "Q"), (StoredValue{kRegSz, Sz(u"a\uFFFD")}));
}

TEST(Settings, LoadAppliesEachValueRightAfterReadingIt) {
  std::vector<std::string> log;
  FakeRegistry fake;
  fake.log = &log;
  FakeSurface form(&log);
  LoadSettings(fake, form);

  std::vector<std::string> seen;
  for (const auto& line : log)
    if (line.rfind("Open ", 0) != 0 && line.rfind("Close ", 0) != 0) seen.push_back(line);
  const std::vector<std::string> expected = {"SetUseProxy",  "SetSummerTime", "SetProxyAddress",
                                             "SetProxyPort", "ScreenHeight",  "OuterHeight",
                                             "SetTop",       "ScreenWidth",   "OuterWidth",
                                             "SetLeft",      "SetZoneIndex"};
  // No key: each read is an Open only, so the setters alone show the order.
  EXPECT_EQ(seen, expected);

  // With the key in place, every setter comes after its value's Close and
  // before the next value's Open.
  log.clear();
  FakeRegistry stored;
  stored.log = &log;
  for (const char* name : {"UseProxy", "SummerTime", "Proxy", "Port", "Top", "Left", "GMT+"})
    stored.Put(kOptionsKey, name, kRegSz, Sz(u"1"));
  LoadSettings(stored, form);
  std::vector<std::string> order;
  for (const auto& line : log)
    if (line.rfind("QueryInfo ", 0) == 0 || line.rfind("Set", 0) == 0 ||
        line.rfind("Close", 0) == 0)
      order.push_back(line);
  const std::vector<std::string> interleaved = {
      "QueryInfo UseProxy",   "Close SOFTWARE\\Zelvane\\Options", "SetUseProxy",
      "QueryInfo SummerTime", "Close SOFTWARE\\Zelvane\\Options", "SetSummerTime",
      "QueryInfo Proxy",      "Close SOFTWARE\\Zelvane\\Options", "SetProxyAddress",
      "QueryInfo Port",       "Close SOFTWARE\\Zelvane\\Options", "SetProxyPort",
      "QueryInfo Top",        "Close SOFTWARE\\Zelvane\\Options", "SetTop",
      "QueryInfo Left",       "Close SOFTWARE\\Zelvane\\Options", "SetLeft",
      "QueryInfo GMT+",       "Close SOFTWARE\\Zelvane\\Options", "SetZoneIndex"};
  EXPECT_EQ(order, interleaved);
  EXPECT_TRUE(stored.OpenHandles().empty());
}

TEST(Settings, DefaultPositionHalvesScreenAndWindowEachOnItsOwn) {
  struct Case {
    int screenWidth, screenHeight, outerWidth, outerHeight, left, top;
  };
  const Case cases[] = {
      {1024, 768, 314, 113, 355, 328},  // 384 - 56, not (768 - 113) / 2 = 327
      {800, 600, 315, 115, 243, 243},
      {640, 480, 640, 480, 0, 0},
      {320, 200, 401, 301, -40, -50},  // a window larger than the screen
  };
  for (const auto& c : cases) {
    FakeRegistry fake;
    FakeSurface form;
    form.screenWidth = c.screenWidth;
    form.screenHeight = c.screenHeight;
    form.outerWidth = c.outerWidth;
    form.outerHeight = c.outerHeight;
    LoadSettings(fake, form);
    EXPECT_EQ(form.left, c.left) << c.screenWidth << " / " << c.outerWidth;
    EXPECT_EQ(form.top, c.top) << c.screenHeight << " / " << c.outerHeight;
  }
}

TEST(Settings, FirstFailureEndsTheOperation) {
  {
    FakeRegistry fake;
    for (const char* name : {"UseProxy", "SummerTime", "Proxy", "Port"})
      fake.Put(kOptionsKey, name, kRegSz, Sz(u"1"));
    fake.refuse = [](const Call& call) {
      return call.op == Op::QueryData && call.name == "Proxy" ? kErrorMoreData : kErrorSuccess;
    };
    FakeSurface form;
    EXPECT_THROW(
        {
          try {
            LoadSettings(fake, form);
          } catch (const rtl::ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Failed to get data for 'Proxy'");
            throw;
          }
        },
        rtl::ERegistryException);
    EXPECT_EQ(fake.calls().back().op, Op::Close) << "nothing after the failing value's close";
    EXPECT_TRUE(form.useProxy);
    EXPECT_TRUE(form.summerTime);
    EXPECT_EQ(form.proxyAddress, "10.10.2.3");
    EXPECT_EQ(form.log().back(), "SetSummerTime");
    EXPECT_TRUE(fake.OpenHandles().empty());
  }
  {
    FakeRegistry fake;
    fake.refuse = [](const Call& call) {
      return call.op == Op::Set && call.name == "Port" ? kErrorAccessDenied : kErrorSuccess;
    };
    FakeSurface form;
    EXPECT_THROW(
        {
          try {
            SaveSettings(fake, form);
          } catch (const rtl::ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Failed to set data for 'Port'");
            throw;
          }
        },
        rtl::ERegistryException);
    std::vector<std::string> written;
    for (const auto& call : fake.calls())
      if (call.op == Op::Set) written.push_back(call.name);
    EXPECT_EQ(written, (std::vector<std::string>{"UseProxy", "SummerTime", "Proxy", "Port"}));
    EXPECT_EQ(fake.calls().back().op, Op::Close);
    EXPECT_EQ(fake.Values(kOptionsKey)->size(), 3u) << "the values before the failure stay";
    EXPECT_EQ(form.log().back(), "ProxyPort") << "no later state is read";
    EXPECT_TRUE(fake.OpenHandles().empty());
  }
}

TEST(Settings, SaveReadsTheFormInOrderAndSkipsAKeyThatWontOpen) {
  FakeRegistry fake;
  // Creation works but every open is refused: each value is skipped, no error.
  fake.refuse = [](const Call& call) {
    return call.op == Op::Open ? kErrorAccessDenied : kErrorSuccess;
  };
  FakeSurface form;
  SaveSettings(fake, form);
  EXPECT_EQ(form.log(), (std::vector<std::string>{"UseProxy", "SummerTime", "ProxyAddress",
                                                  "ProxyPort", "Top", "Left", "ZoneIndex"}));
  int creates = 0;
  for (const auto& call : fake.calls()) creates += call.op == Op::Create;
  EXPECT_EQ(creates, 7);
  EXPECT_TRUE(fake.HasKey(kOptionsKey));
  EXPECT_TRUE(fake.Values(kOptionsKey)->empty());
  EXPECT_TRUE(fake.OpenHandles().empty());
}

}  // namespace
}  // namespace settings_test

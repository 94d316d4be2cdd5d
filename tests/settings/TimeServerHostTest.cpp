// The web time server's name from the registry, and the first-start zone.

#include <gtest/gtest.h>

#include <string>

#include "FakeRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "settings/RegistryApi.h"
#include "settings/Settings.h"

namespace settings_test {
namespace {

const std::string kPolicyKey = std::string(FakeRegistry::kMachine) + "SOFTWARE\\Policies\\Zelvane";
const std::string kUserKey = "SOFTWARE\\Zelvane\\Options";

std::string Sz(const std::string& text) {
  return Utf16Data(text + '\0');
}

TEST(TimeServerHost, PolicyBeforeUserAndAnyUnfitValueCountsAsNone) {
  const std::string longest(255, 'h');
  const struct {
    const char* name;
    std::optional<StoredValue> policy, user;
    std::string expected;
  } rows[] = {
      {"neither set", {}, {}, ""},
      {"the user's",
       {},
       StoredValue{settings::kRegSz, Sz("time.home.example")},
       "time.home.example"},
      {"the policy wins", StoredValue{settings::kRegSz, Sz("time.corp.example")},
       StoredValue{settings::kRegSz, Sz("time.home.example")}, "time.corp.example"},
      {"an empty policy value is ignored", StoredValue{settings::kRegSz, Sz("")},
       StoredValue{settings::kRegSz, Sz("time.home.example")}, "time.home.example"},
      {"255 characters fit", {}, StoredValue{settings::kRegSz, Sz(longest)}, longest},
      {"256 are ignored", StoredValue{settings::kRegSz, Sz(longest + "h")},
       StoredValue{settings::kRegSz, Sz("time.home.example")}, "time.home.example"},
      {"256 without the zero byte too",
       {},
       StoredValue{settings::kRegSz, Utf16Data(longest + "h")},
       ""},
      {"a DWORD is no name",
       StoredValue{settings::kRegDword, std::string("\x7f\0\0\x01", 4)},
       {},
       ""},
      {"zero length data is empty", {}, StoredValue{settings::kRegSz, ""}, ""},
      {"data cut at its first zero byte",
       {},
       StoredValue{settings::kRegSz, Utf16Data(std::string("a.example\0junk\0", 15))},
       "a.example"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRegistry registry;
    if (row.policy) registry.Put(kPolicyKey, "TimeServerHost", row.policy->type, row.policy->data);
    if (row.user) registry.Put(kUserKey, "TimeServerHost", row.user->type, row.user->data);

    EXPECT_EQ(settings::ReadTimeServerHost(registry), row.expected);

    // Only read: no key made, nothing written, every key closed, read
    // rights only (a standard user may not write the machine's keys).
    for (const Call& call : registry.calls()) {
      EXPECT_NE(call.op, Op::Create);
      EXPECT_NE(call.op, Op::Set);
      if (call.op == Op::Open) {
        EXPECT_EQ(call.access, settings::kKeyQueryValue);
      }
    }
    EXPECT_TRUE(registry.OpenHandles().empty());
    EXPECT_EQ(registry.badCloses(), 0);
  }
}

TEST(TimeServerHost, TheChoiceSaysWhetherAnAdministratorMadeIt) {
  const struct {
    const char* name;
    const char* policy;
    const char* user;
    std::string host;
    bool byPolicy;
  } rows[] = {
      {"neither set", nullptr, nullptr, "", false},
      {"the user's", nullptr, "time.home.example", "time.home.example", false},
      {"the policy's", "time.corp.example", "time.home.example", "time.corp.example", true},
      {"an empty policy value is none", "", "time.home.example", "time.home.example", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRegistry registry;
    if (row.policy) registry.Put(kPolicyKey, "TimeServerHost", settings::kRegSz, Sz(row.policy));
    if (row.user) registry.Put(kUserKey, "TimeServerHost", settings::kRegSz, Sz(row.user));
    const settings::TimeServerHostChoice choice = settings::ReadTimeServerHostChoice(registry);
    EXPECT_EQ(choice.host, row.host);
    EXPECT_EQ(choice.byPolicy, row.byPolicy);
  }
}

TEST(TimeServerHost, TheUsersNameIsStoredAsText) {
  FakeRegistry registry;
  const std::string name(rtl::Utf8(u8"время.пример.рф"));
  settings::WriteTimeServerHost(registry, name);
  const auto stored = registry.Get(kUserKey, "TimeServerHost");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->type, settings::kRegSz);
  EXPECT_EQ(stored->data, Sz(name));
  EXPECT_EQ(settings::ReadTimeServerHost(registry), name);
  EXPECT_TRUE(registry.OpenHandles().empty());

  // A policy name is not overwritten by the user's.
  registry.Put(kPolicyKey, "TimeServerHost", settings::kRegSz, Sz("time.corp.example"));
  settings::WriteTimeServerHost(registry, "time.home.example");
  EXPECT_EQ(registry.Get(kPolicyKey, "TimeServerHost")->data, Sz("time.corp.example"));
  EXPECT_EQ(registry.Get(kUserKey, "TimeServerHost")->data, Sz("time.home.example"));
}

TEST(TimeServerHost, AKeyTheUserMayNotWriteRaises) {
  FakeRegistry registry;
  registry.Put(kUserKey, "TimeServerHost", settings::kRegSz, Sz("time.home.example"));
  registry.DenyWrite(kUserKey);
  EXPECT_THROW(settings::WriteTimeServerHost(registry, "time.other.example"),
               rtl::ERegistryException);
  EXPECT_EQ(settings::ReadTimeServerHost(registry), "time.home.example");
}

TEST(TimeServerHost, ReadableWhereTheUsersOwnKeyIsReadOnly) {
  FakeRegistry registry;
  registry.Put(kUserKey, "TimeServerHost", settings::kRegSz, Sz("time.home.example"));
  registry.DenyWrite(kUserKey);
  EXPECT_EQ(settings::ReadTimeServerHost(registry), "time.home.example");
}

TEST(TimeServerKey, PolicyBeforeUserAndAValueThatCantBeReadIsNoneOfThem) {
  using State = settings::StoredTimeServerKey::State;
  const std::string longest(settings::kMaxTimeServerKeyText, 'k');
  const StoredValue user{settings::kRegSz, Sz("user-key")};
  const struct {
    const char* name;
    std::optional<StoredValue> policy, user;
    State state;
    std::string text;
  } rows[] = {
      {"neither set", {}, {}, State::kNone, ""},
      {"the user's", {}, user, State::kText, "user-key"},
      {"the policy wins", StoredValue{settings::kRegSz, Sz("policy-key")}, user, State::kText,
       "policy-key"},
      {"an empty policy value is ignored", StoredValue{settings::kRegSz, Sz("")}, user,
       State::kText, "user-key"},
      {"the longest text", {}, StoredValue{settings::kRegSz, Sz(longest)}, State::kText, longest},
      // Never a silent step back to unsigned time, nor to the user's key.
      {"a policy DWORD", StoredValue{settings::kRegDword, std::string("\1\0\0\0", 4)}, user,
       State::kUnreadable, ""},
      {"a policy REG_EXPAND_SZ", StoredValue{settings::kRegExpandSz, Sz("policy-key")}, user,
       State::kUnreadable, ""},
      {"a text too long",
       {},
       StoredValue{settings::kRegSz, Sz(longest + "k")},
       State::kUnreadable,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRegistry registry;
    if (row.policy) registry.Put(kPolicyKey, "TimeServerKey", row.policy->type, row.policy->data);
    if (row.user) registry.Put(kUserKey, "TimeServerKey", row.user->type, row.user->data);
    const settings::StoredTimeServerKey key = settings::ReadTimeServerKey(registry);
    EXPECT_EQ(key.state, row.state);
    EXPECT_EQ(key.text, row.text);
    EXPECT_TRUE(registry.OpenHandles().empty());
  }
}

TEST(FirstStartZone, WholeHourZonesWithinTwelveHoursAreChosen) {
  const struct {
    std::int32_t standardBias;  // minutes, UTC = local + bias
    bool daylight;
    int zone;
    bool summer;
  } rows[] = {
      {0, false, 12, false},     // UTC
      {-180, false, 15, false},  // Moscow, UTC+3
      {-120, true, 14, true},    // Bucharest in summer: UTC+2 and the summer hour
      {300, true, 7, true},      // New York in summer
      {720, false, 0, false},    // UTC-12
      {-720, false, 24, false},  // UTC+12
      {-780, false, 12, false},  // Tonga, UTC+13: not in the list
      {780, false, 12, false},  {-330, false, 12, false},  // India, UTC+5:30
      {-345, true, 12, false},  // Nepal; a half-hour zone keeps summer unticked too
      {210, false, 12, false},  // Newfoundland, UTC-3:30
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.standardBias);
    const settings::SettingsDefaults d = settings::DefaultsForZone(row.standardBias, row.daylight);
    EXPECT_EQ(d.zoneIndex, row.zone);
    EXPECT_EQ(d.summerTime, row.summer);
  }
}

}  // namespace
}  // namespace settings_test

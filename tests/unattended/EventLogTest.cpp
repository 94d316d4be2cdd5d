#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unattended/EventLog.h"

namespace {

using Kind = unattended::SyncOutcome::Kind;

// Records every call as a line; any call can be made to fail.
class FakeEventLog final : public unattended::EventLogApi {
 public:
  std::vector<std::string> calls;
  bool failCreate = false, failExpand = false, failDword = false, failRegister = false,
       failReport = false;

  std::uintptr_t CreateKey(const std::string& path) override {
    calls.push_back("CreateKey " + path);
    return failCreate ? 0 : 0x10;
  }
  bool SetExpandString(std::uintptr_t key, const std::string& name,
                       const std::string& value) override {
    calls.push_back("SetExpandString " + std::to_string(key) + " " + name + "=" + value);
    return !failExpand;
  }
  bool SetDword(std::uintptr_t key, const std::string& name, std::uint32_t value) override {
    calls.push_back("SetDword " + std::to_string(key) + " " + name + "=" + std::to_string(value));
    return !failDword;
  }
  void CloseKey(std::uintptr_t key) override { calls.push_back("CloseKey " + std::to_string(key)); }
  std::uintptr_t OpenEventSource(const std::string& source) override {
    calls.push_back("RegisterEventSource " + source);
    return failRegister ? 0 : 0x20;
  }
  bool WriteEvent(std::uintptr_t source, std::uint16_t type, std::uint32_t eventId,
                  const std::string& text) override {
    calls.push_back("ReportEvent " + std::to_string(source) + " type " + std::to_string(type) +
                    " id " + std::to_string(eventId) + " " + text);
    return !failReport;
  }
  void CloseEventSource(std::uintptr_t source) override {
    calls.push_back("DeregisterEventSource " + std::to_string(source));
  }
};

const std::string kKey =
    "CreateKey SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Zelvane";
const std::string kExe = "C:\\Program Files\\Zelvane\\zelvane.exe";

TEST(EventLog, RegistrationPointsTheSourceAtTheProgramAndClosesTheKey) {
  FakeEventLog api;
  EXPECT_TRUE(unattended::RegisterSource(api, kExe));
  EXPECT_EQ(api.calls, (std::vector<std::string>{
                           kKey,
                           "SetExpandString 16 EventMessageFile=" + kExe,
                           "SetDword 16 TypesSupported=7",
                           "CloseKey 16",
                       }));
}

TEST(EventLog, RegistrationFailuresAreReportedAndTheKeyIsStillClosed) {
  struct Row {
    const char* failing;
    bool FakeEventLog::*fail;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      // Not an administrator: the key can't be made, and there is none to close.
      {"CreateKey", &FakeEventLog::failCreate, {kKey}},
      // TypesSupported is not tried once the message file failed.
      {"SetExpandString",
       &FakeEventLog::failExpand,
       {kKey, "SetExpandString 16 EventMessageFile=" + kExe, "CloseKey 16"}},
      {"SetDword",
       &FakeEventLog::failDword,
       {kKey, "SetExpandString 16 EventMessageFile=" + kExe, "SetDword 16 TypesSupported=7",
        "CloseKey 16"}},
  };
  for (const Row& r : rows) {
    FakeEventLog api;
    api.*r.fail = true;
    EXPECT_FALSE(unattended::RegisterSource(api, kExe)) << r.failing;
    EXPECT_EQ(api.calls, r.calls) << r.failing;
  }
}

TEST(EventLog, EachOutcomeIsOneEventOfItsTypeAndId) {
  struct Row {
    Kind kind;
    int type;
    int id;
  };
  const Row rows[] = {
      {Kind::Set, 4, 1},         {Kind::NoConnection, 2, 2},   {Kind::ExchangeFailed, 1, 3},
      {Kind::BadSettings, 1, 4}, {Kind::RefusedByBound, 2, 5},
  };
  for (const Row& r : rows) {
    FakeEventLog api;
    EXPECT_TRUE(unattended::ReportOutcome(api, r.kind, "the line"));
    EXPECT_EQ(api.calls, (std::vector<std::string>{
                             "RegisterEventSource Zelvane",
                             "ReportEvent 32 type " + std::to_string(r.type) + " id " +
                                 std::to_string(r.id) + " the line",
                             "DeregisterEventSource 32",
                         }));
  }
}

TEST(EventLog, ReportFailuresAreReportedAndTheSourceIsReleased) {
  struct Row {
    const char* failing;
    bool FakeEventLog::*fail;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"RegisterEventSource", &FakeEventLog::failRegister, {"RegisterEventSource Zelvane"}},
      {"ReportEvent",
       &FakeEventLog::failReport,
       {"RegisterEventSource Zelvane", "ReportEvent 32 type 4 id 1 line",
        "DeregisterEventSource 32"}},
  };
  for (const Row& r : rows) {
    FakeEventLog api;
    api.*r.fail = true;
    EXPECT_FALSE(unattended::ReportOutcome(api, Kind::Set, "line")) << r.failing;
    EXPECT_EQ(api.calls, r.calls) << r.failing;
  }
}

}  // namespace

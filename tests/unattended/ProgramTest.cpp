#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unattended/Program.h"

namespace {

using unattended::SyncOutcome;
using Kind = unattended::SyncOutcome::Kind;

class FakeActions final : public unattended::ProgramActions {
 public:
  std::vector<std::string> calls;
  SyncOutcome outcome;
  int windowExit = 0;

  int RunWindow() override {
    calls.push_back("window");
    return windowExit;
  }
  void ShowUsage(const std::string& text, bool error) override {
    calls.push_back(std::string(error ? "usage error: " : "usage: ") +
                    text.substr(0, text.find('\n')));
  }
  SyncOutcome Sync(std::int64_t maxChangeSeconds) override {
    calls.push_back("sync " + std::to_string(maxChangeSeconds));
    return outcome;
  }
  void WriteConsoleLine(const std::string& line) override { calls.push_back("console " + line); }
  void WriteEvent(Kind kind, const std::string& line) override {
    calls.push_back("event " + std::to_string(static_cast<int>(kind)) + " " + line);
  }
};

TEST(Program, NoArgumentsRunTheWindowOnly) {
  FakeActions actions;
  actions.windowExit = 0;
  EXPECT_EQ(unattended::RunProgram({}, actions), 0);
  EXPECT_EQ(actions.calls, std::vector<std::string>{"window"});
}

TEST(Program, UsageIsShownWithoutSyncingOrAWindow) {
  struct Row {
    std::vector<std::string> arguments;
    int exitCode;
    std::string shown;
  };
  const Row rows[] = {
      {{"/?"}, 0, "usage: zelvane.exe"},
      {{"/help"}, 0, "usage: zelvane.exe"},
      {{"/unknown"}, 3, "usage error: Cannot use \"/unknown\"."},
      {{"/sync", "/maxchange:x"}, 3, "usage error: Cannot use \"/maxchange:x\"."},
  };
  for (const Row& r : rows) {
    FakeActions actions;
    EXPECT_EQ(unattended::RunProgram(r.arguments, actions), r.exitCode);
    EXPECT_EQ(actions.calls, std::vector<std::string>{r.shown});
  }
}

TEST(Program, SyncWritesTheLineToConsoleAndEventLogAndExitsWithItsCode) {
  SyncOutcome set;
  set.kind = Kind::Set;
  set.peer = "127.0.0.1";
  set.oldTime = rtl::SystemTime{2024, 12, 2, 17, 16, 0, 0, 0};
  set.newTime = rtl::SystemTime{2024, 12, 2, 17, 16, 0, 1, 0};
  set.changeMs = 1000;

  SyncOutcome none;
  none.kind = Kind::NoConnection;
  none.peer = "127.0.0.1";

  SyncOutcome bad;
  bad.kind = Kind::BadSettings;
  bad.detail = "'x' is not a valid integer value";

  SyncOutcome refused = set;
  refused.kind = Kind::RefusedByBound;
  refused.maxChangeSeconds = 60;

  struct Row {
    std::vector<std::string> arguments;
    SyncOutcome outcome;
    std::string bound;
    int exitCode;
  };
  const Row rows[] = {
      {{"/sync"}, set, "54000", 0},
      {{"/sync", "/maxchange:0"}, none, "0", 1},
      {{"/sync", "/maxchange:60"}, refused, "60", 2},
      {{"/sync"}, bad, "54000", 3},
  };
  for (const Row& r : rows) {
    FakeActions actions;
    actions.outcome = r.outcome;
    EXPECT_EQ(unattended::RunProgram(r.arguments, actions), r.exitCode);
    const std::string line = unattended::OutcomeLine(r.outcome);
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{
                  "sync " + r.bound, "console Zelvane: " + line,
                  "event " + std::to_string(static_cast<int>(r.outcome.kind)) + " " + line}));
  }
}

}  // namespace

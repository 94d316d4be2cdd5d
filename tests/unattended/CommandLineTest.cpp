#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unattended/CommandLine.h"

namespace {

using unattended::CommandLine;
using Mode = unattended::CommandLine::Mode;

TEST(CommandLine, EachArgumentListGivesItsModeBoundAndError) {
  struct Row {
    std::vector<std::string> arguments;
    Mode mode;
    std::int64_t maxChangeSeconds;  // Sync only
    int exitCode;                   // Usage only: 0 asked for, 3 invalid
    std::string argument;           // Usage only: the invalid one
  };
  const Row rows[] = {
      {{}, Mode::Window, 0, 0, ""},
      {{"/sync"}, Mode::Sync, 54000, 0, ""},
      {{"/SYNC"}, Mode::Sync, 54000, 0, ""},
      {{"-Sync"}, Mode::Sync, 54000, 0, ""},
      {{"/sync", "/sync"}, Mode::Sync, 54000, 0, ""},
      {{"/sync", "/maxchange:0"}, Mode::Sync, 0, 0, ""},
      {{"/MaxChange:60", "/sync"}, Mode::Sync, 60, 0, ""},
      {{"/sync", "/maxchange:10", "/maxchange:007"}, Mode::Sync, 7, 0, ""},
      {{"/sync", "/maxchange:316224000"}, Mode::Sync, 316224000, 0, ""},  // ten years
      {{"/?"}, Mode::Usage, 0, 0, ""},
      {{"-?"}, Mode::Usage, 0, 0, ""},
      {{"/help"}, Mode::Usage, 0, 0, ""},
      {{"/HELP"}, Mode::Usage, 0, 0, ""},
      {{"/sync", "/?"}, Mode::Usage, 0, 0, ""},
      // Errors name the argument as it was given.
      {{"/Synch"}, Mode::Usage, 0, 3, "/Synch"},
      {{"sync"}, Mode::Usage, 0, 3, "sync"},
      {{"/"}, Mode::Usage, 0, 3, "/"},
      {{""}, Mode::Usage, 0, 3, ""},  // an empty argument is no switch either
      {{"/sync", "/extra"}, Mode::Usage, 0, 3, "/extra"},
      {{"/sync", "C:\\zelvane.ini"}, Mode::Usage, 0, 3, "C:\\zelvane.ini"},
      {{"/sync", "/maxchange"}, Mode::Usage, 0, 3, "/maxchange"},
      {{"/sync", "/maxchange:"}, Mode::Usage, 0, 3, "/maxchange:"},
      {{"/sync", "/maxchange:-5"}, Mode::Usage, 0, 3, "/maxchange:-5"},
      {{"/sync", "/maxchange:+5"}, Mode::Usage, 0, 3, "/maxchange:+5"},
      {{"/sync", "/maxchange: 5"}, Mode::Usage, 0, 3, "/maxchange: 5"},
      {{"/sync", "/maxchange:5s"}, Mode::Usage, 0, 3, "/maxchange:5s"},
      {{"/sync", "/maxchange:0x10"}, Mode::Usage, 0, 3, "/maxchange:0x10"},
      {{"/sync", "/maxchange:316224001"}, Mode::Usage, 0, 3, "/maxchange:316224001"},
      {{"/sync", "/maxchange:99999999999999999999"},
       Mode::Usage,
       0,
       3,
       "/maxchange:99999999999999999999"},
      // A bound for the window would be ignored without a word.
      {{"/maxchange:60"}, Mode::Usage, 0, 3, "/maxchange:60"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const auto& a : row.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = unattended::ParseCommandLine(row.arguments);
    EXPECT_EQ(parsed.mode, row.mode);
    if (row.mode == Mode::Sync) {
      EXPECT_EQ(parsed.maxChangeSeconds, row.maxChangeSeconds);
    }
    if (row.mode == Mode::Usage) {
      EXPECT_EQ(parsed.invalid, row.exitCode != 0);
      EXPECT_EQ(parsed.argument, row.argument);
      EXPECT_EQ(unattended::UsageExitCode(parsed), row.exitCode);
    }
  }
}

TEST(CommandLine, DefaultBoundIsFifteenHours) {
  EXPECT_EQ(unattended::kDefaultMaxChangeSeconds, 15 * 3600);
}

TEST(CommandLine, UsageNamesTheSwitchesAndTheBadArgument) {
  const std::string help = unattended::UsageText(unattended::ParseCommandLine({"/?"}));
  for (const char* part : {"/sync", "/maxchange:SECONDS", "/?", "54000", "0 clock set",
                           "1 no connection", "2 exchange failed", "3 settings"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.find("Cannot use"), std::string::npos);
  const std::string error = unattended::UsageText(unattended::ParseCommandLine({"/bogus"}));
  EXPECT_EQ(error.rfind("Cannot use \"/bogus\".\n\n", 0), 0u) << error;
  EXPECT_NE(error.find(help), std::string::npos);
}

}  // namespace

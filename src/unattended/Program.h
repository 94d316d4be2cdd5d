#pragma once
// What the program main does with its command line: the window, the usage
// box, or one unattended exchange whose outcome goes to the console, the
// event log and the exit code.

#include <cstdint>
#include <string>
#include <vector>

#include "unattended/SyncOutcome.h"

namespace unattended {

/// The program's three ways to run and its two reports, over the platform.
class ProgramActions {
 public:
  virtual ~ProgramActions() = default;
  /// Opens the main window and runs until it closes; gives the exit code.
  virtual int RunWindow() = 0;
  /// The usage in a message box (error icon when error is true).
  virtual void ShowUsage(const std::string& text, bool error) = 0;
  /// One exchange with the stored settings and the bound, no window.
  virtual SyncOutcome Sync(std::int64_t maxChangeSeconds) = 0;
  /// The line on the console of the parent process, if there is one.
  virtual void WriteConsoleLine(const std::string& line) = 0;
  /// The line in the Application event log.
  virtual void WriteEvent(SyncOutcome::Kind kind, const std::string& line) = 0;
};

/// Runs the program for the arguments after its name; gives the exit code.
int RunProgram(const std::vector<std::string>& arguments, ProgramActions& actions);

}  // namespace unattended

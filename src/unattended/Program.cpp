#include "unattended/Program.h"

#include "facts/Product.h"
#include "unattended/CommandLine.h"

namespace unattended {

int RunProgram(const std::vector<std::string>& arguments, ProgramActions& actions) {
  const CommandLine commandLine = ParseCommandLine(arguments);
  switch (commandLine.mode) {
    case CommandLine::Mode::Window:
      return actions.RunWindow();
    case CommandLine::Mode::Usage:
      actions.ShowUsage(UsageText(commandLine), commandLine.invalid);
      return UsageExitCode(commandLine);
    case CommandLine::Mode::Sync:
      break;
  }
  const SyncOutcome outcome = actions.Sync(commandLine.maxChangeSeconds);
  const std::string line = OutcomeLine(outcome);
  actions.WriteConsoleLine(std::string(facts::kProductName) + ": " + line);
  actions.WriteEvent(outcome.kind, line);
  return ExitCode(outcome.kind);
}

}  // namespace unattended

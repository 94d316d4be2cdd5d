#include "unattended/CommandLine.h"

#include <algorithm>
#include <cctype>

#include "facts/Product.h"

namespace unattended {

namespace {

// Ten years: enough for any real bound, and far inside 64 bits once the
// change is counted in milliseconds.
constexpr std::int64_t kLargestMaxChangeSeconds = 10LL * 366 * 24 * 60 * 60;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsSwitch(const std::string& argument) {
  return argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
}

// Decimal digits only: no sign, no blanks, no hexadecimal.
bool ParseSeconds(const std::string& text, std::int64_t& seconds) {
  if (text.empty() || text.size() > 12) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kLargestMaxChangeSeconds) return false;
  seconds = value;
  return true;
}

CommandLine Usage() {
  CommandLine usage;
  usage.mode = CommandLine::Mode::Usage;
  return usage;
}

CommandLine Invalid(const std::string& argument) {
  CommandLine usage = Usage();
  usage.invalid = true;
  usage.argument = argument;
  return usage;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  bool sync = false;
  std::string maxChange;  // the argument that set the bound, for the error
  std::int64_t maxChangeSeconds = kDefaultMaxChangeSeconds;
  for (const std::string& argument : arguments) {
    if (!IsSwitch(argument)) return Invalid(argument);
    const std::string name = Lower(argument.substr(1));
    if (name == "?" || name == "help") return Usage();
    if (name == "sync") {
      sync = true;
    } else if (name.rfind("maxchange:", 0) == 0) {
      if (!ParseSeconds(name.substr(10), maxChangeSeconds)) return Invalid(argument);
      maxChange = argument;
    } else {
      return Invalid(argument);
    }
  }
  // A bound given to the window would be silently ignored: the window sets
  // whatever the page says.
  if (!sync && !maxChange.empty()) return Invalid(maxChange);
  CommandLine commandLine;
  if (sync) {
    commandLine.mode = CommandLine::Mode::Sync;
    commandLine.maxChangeSeconds = maxChangeSeconds;
  }
  return commandLine;
}

std::string UsageText(const CommandLine& commandLine) {
  std::string text;
  if (commandLine.invalid) text = "Cannot use \"" + commandLine.argument + "\".\n\n";
  text +=
      "zelvane.exe\n"
      "    Opens the window.\n\n"
      "zelvane.exe /sync [/maxchange:SECONDS]\n"
      "    Sets the clock once from the time page with the stored settings, "
      "without a window. The outcome goes to the console and to the "
      "Application event log (source " +
      std::string(facts::kEventSource) +
      ").\n"
      "    /maxchange:SECONDS refuses to move the clock by more than that "
      "(default 54000, 15 hours; 0: no bound).\n"
      "    Exit code: 0 clock set, 1 no connection, 2 exchange failed or change "
      "refused, 3 settings or command line that cannot be used.\n\n"
      "zelvane.exe /?\n"
      "    Shows this help.";
  return text;
}

int UsageExitCode(const CommandLine& commandLine) {
  return commandLine.invalid ? 3 : 0;
}

}  // namespace unattended

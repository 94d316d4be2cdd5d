#pragma once
// The program's command line: no switch opens the window; /sync runs one
// exchange without it; /? and /help show the usage.

#include <cstdint>
#include <string>
#include <vector>

namespace unattended {

/// The largest change /sync makes unless told otherwise: 15 hours, the
/// Windows Time service's default bound for a stand-alone PC.
inline constexpr std::int64_t kDefaultMaxChangeSeconds = std::int64_t{15} * 60 * 60;

struct CommandLine {
  enum class Mode { Window, Sync, Usage };
  Mode mode = Mode::Window;
  /// /sync only: the largest change in seconds, 0 for no bound.
  std::int64_t maxChangeSeconds = kDefaultMaxChangeSeconds;
  /// Usage only: whether an argument could not be used (else /? or /help),
  /// and that argument.
  bool invalid = false;
  std::string argument;
};

/// Reads the arguments that follow the program name. Switches start with "/"
/// or "-" and are matched without regard to letter case. An argument that is
/// no known switch, a /maxchange without a whole number of seconds, or a
/// /maxchange without /sync gives the usage with that argument as the error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// The text of the usage box, naming the argument that could not be used.
std::string UsageText(const CommandLine& commandLine);

/// The exit code of the usage box: 0 when asked for, 3 after an error.
int UsageExitCode(const CommandLine& commandLine);

}  // namespace unattended

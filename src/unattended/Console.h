#pragma once
// The console line of an unattended run.

#include <string>

namespace unattended {

class Console {
 public:
  virtual ~Console() = default;
  /// Writes the line and a line break where the user can see it; nothing
  /// when there is nowhere to write (started by the Task Scheduler).
  virtual void WriteLine(const std::string& line) = 0;
};

#ifdef _WIN32
/// Standard output when it is a file or a pipe (UTF-8); otherwise the
/// console of the parent process (AttachConsole), in UTF-16.
Console& PlatformConsole();
#endif

}  // namespace unattended

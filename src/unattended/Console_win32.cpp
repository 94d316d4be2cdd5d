// The console line on Windows. zelvane.exe is a GUI program: it starts with
// no console of its own, and the command prompt it was started from does not
// wait for it, so the line goes to the parent's console if there is one.

#include <windows.h>

#include "rtl/WideText.h"
#include "unattended/Console.h"

namespace unattended {
namespace {

bool WriteToConsole(HANDLE console, const std::wstring& text) {
  DWORD written = 0;
  return WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
         0;
}

class Win32Console final : public Console {
 public:
  void WriteLine(const std::string& line) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool hasOut = out != nullptr && out != INVALID_HANDLE_VALUE;
    const DWORD type = hasOut ? GetFileType(out) : FILE_TYPE_UNKNOWN;
    // Output redirected by the parent (zelvane.exe /sync > log.txt, a pipe):
    // bytes, in UTF-8, as the line already is.
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
      const std::string bytes = line + "\r\n";
      DWORD written = 0;
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      return;
    }
    const std::wstring text = rtl::Widen(line) + L"\r\n";
    DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && GetConsoleMode(out, &mode) && WriteToConsole(out, text)) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    WriteToConsole(console, text);
    CloseHandle(console);
  }
};

}  // namespace

Console& PlatformConsole() {
  static Win32Console console;
  return console;
}

}  // namespace unattended

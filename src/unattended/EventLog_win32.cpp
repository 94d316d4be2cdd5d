// The event log seam bound to the real registry and event log calls, in
// their wide forms.

#include <windows.h>

#include "rtl/WideText.h"
#include "unattended/EventLog.h"

namespace unattended {
namespace {

static_assert(kEventError == EVENTLOG_ERROR_TYPE && kEventWarning == EVENTLOG_WARNING_TYPE &&
              kEventInformation == EVENTLOG_INFORMATION_TYPE);

using rtl::Widen;

class Win32EventLogApi final : public EventLogApi {
 public:
  std::uintptr_t CreateKey(const std::string& path) override {
    HKEY key = nullptr;
    const LONG status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(path).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    return status == ERROR_SUCCESS ? reinterpret_cast<std::uintptr_t>(key) : 0;
  }
  bool SetExpandString(std::uintptr_t key, const std::string& name,
                       const std::string& value) override {
    const std::wstring data = Widen(value);
    const std::size_t bytes = (data.size() + 1) * sizeof(wchar_t);
    const DWORD size = static_cast<DWORD>(bytes);
    return RegSetValueExW(Key(key), Widen(name).c_str(), 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), size) == ERROR_SUCCESS;
  }
  bool SetDword(std::uintptr_t key, const std::string& name, std::uint32_t value) override {
    const DWORD data = value;
    return RegSetValueExW(Key(key), Widen(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
  }
  void CloseKey(std::uintptr_t key) override { RegCloseKey(Key(key)); }
  std::uintptr_t OpenEventSource(const std::string& source) override {
    return reinterpret_cast<std::uintptr_t>(RegisterEventSourceW(nullptr, Widen(source).c_str()));
  }
  bool WriteEvent(std::uintptr_t source, std::uint16_t type, std::uint32_t eventId,
                  const std::string& text) override {
    const std::wstring line = Widen(text);
    LPCWSTR strings[] = {line.c_str()};
    return ReportEventW(reinterpret_cast<HANDLE>(source), type, 0, eventId, nullptr, 1, 0, strings,
                        nullptr) != 0;
  }
  void CloseEventSource(std::uintptr_t source) override {
    ::DeregisterEventSource(reinterpret_cast<HANDLE>(source));
  }

 private:
  static HKEY Key(std::uintptr_t key) { return reinterpret_cast<HKEY>(key); }
};

}  // namespace

EventLogApi& PlatformEventLogApi() {
  static Win32EventLogApi api;
  return api;
}

}  // namespace unattended

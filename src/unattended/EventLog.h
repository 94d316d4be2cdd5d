#pragma once
// The outcome of an unattended run in the Windows Application event log,
// under the source facts::kEventSource. The texts come from the message table built
// into zelvane.exe (res/zelvane-events.mc): each event id's message is the
// line itself (%1), so the Event Viewer shows it as written.

#include <cstdint>
#include <string>

#include "unattended/SyncOutcome.h"

namespace unattended {

/// EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE.
inline constexpr std::uint32_t kTypesSupported = 7;

inline constexpr std::uint16_t kEventError = 0x0001;        // EVENTLOG_ERROR_TYPE
inline constexpr std::uint16_t kEventWarning = 0x0002;      // EVENTLOG_WARNING_TYPE
inline constexpr std::uint16_t kEventInformation = 0x0004;  // EVENTLOG_INFORMATION_TYPE

/// Event ids, one per outcome; the same numbers as in zelvane-events.mc.
inline constexpr std::uint32_t kEventClockSet = 1;
inline constexpr std::uint32_t kEventNoConnection = 2;
inline constexpr std::uint32_t kEventExchangeFailed = 3;
inline constexpr std::uint32_t kEventBadSettings = 4;
inline constexpr std::uint32_t kEventRefusedByBound = 5;
inline constexpr std::uint32_t kEventProxyRefused = 6;

/// The seam: the registry and event log calls that registering the source
/// and writing one event make. Texts are the program's own strings; the
/// Win32 backend hands them to the wide calls. Handles are 0 on failure.
class EventLogApi {
 public:
  virtual ~EventLogApi() = default;
  /// RegCreateKeyExW under HKEY_LOCAL_MACHINE with KEY_SET_VALUE.
  virtual std::uintptr_t CreateKey(const std::string& path) = 0;
  /// RegSetValueExW as REG_EXPAND_SZ.
  virtual bool SetExpandString(std::uintptr_t key, const std::string& name,
                               const std::string& value) = 0;
  /// RegSetValueExW as REG_DWORD.
  virtual bool SetDword(std::uintptr_t key, const std::string& name, std::uint32_t value) = 0;
  virtual void CloseKey(std::uintptr_t key) = 0;
  /// RegisterEventSourceW on the local computer.
  virtual std::uintptr_t OpenEventSource(const std::string& source) = 0;
  /// ReportEventW with category 0, no user, the one insertion string, no data.
  virtual bool WriteEvent(std::uintptr_t source, std::uint16_t type, std::uint32_t eventId,
                          const std::string& text) = 0;
  virtual void CloseEventSource(std::uintptr_t source) = 0;
};

/// Event type and id of an outcome.
std::uint16_t EventType(SyncOutcome::Kind kind);
std::uint32_t EventId(SyncOutcome::Kind kind);

/// Registers the source with the message file at exePath. Writing under
/// HKEY_LOCAL_MACHINE needs an administrator; without one the event is still
/// written, and the Event Viewer shows the line as a bare insertion string.
/// True when both values were written.
bool RegisterSource(EventLogApi& api, const std::string& exePath);

/// Writes the line as one event of the outcome's type and id. True when it
/// was written.
bool ReportOutcome(EventLogApi& api, SyncOutcome::Kind kind, const std::string& line);

#ifdef _WIN32
/// The real calls.
EventLogApi& PlatformEventLogApi();
#endif

}  // namespace unattended

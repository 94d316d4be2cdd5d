#include "unattended/EventLog.h"

#include "facts/Product.h"

namespace unattended {

std::uint16_t EventType(SyncOutcome::Kind kind) {
  switch (kind) {
    case SyncOutcome::Kind::Set:
      return kEventInformation;
    case SyncOutcome::Kind::NoConnection:
    case SyncOutcome::Kind::RefusedByBound:
      return kEventWarning;
    case SyncOutcome::Kind::ExchangeFailed:
    case SyncOutcome::Kind::BadSettings:
    case SyncOutcome::Kind::ProxyRefused:
      return kEventError;
  }
  return kEventError;
}

std::uint32_t EventId(SyncOutcome::Kind kind) {
  switch (kind) {
    case SyncOutcome::Kind::Set:
      return kEventClockSet;
    case SyncOutcome::Kind::NoConnection:
      return kEventNoConnection;
    case SyncOutcome::Kind::ExchangeFailed:
      return kEventExchangeFailed;
    case SyncOutcome::Kind::BadSettings:
      return kEventBadSettings;
    case SyncOutcome::Kind::RefusedByBound:
      return kEventRefusedByBound;
    case SyncOutcome::Kind::ProxyRefused:
      return kEventProxyRefused;
  }
  return kEventExchangeFailed;
}

bool RegisterSource(EventLogApi& api, const std::string& exePath) {
  const std::uintptr_t key = api.CreateKey(std::string(facts::kEventSourceKey));
  if (key == 0) return false;
  // Written on every run: a copy moved to another folder points the Event
  // Viewer at its new place.
  const bool written = api.SetExpandString(key, "EventMessageFile", exePath) &&
                       api.SetDword(key, "TypesSupported", kTypesSupported);
  api.CloseKey(key);
  return written;
}

bool ReportOutcome(EventLogApi& api, SyncOutcome::Kind kind, const std::string& line) {
  const std::uintptr_t source = api.OpenEventSource(std::string(facts::kEventSource));
  if (source == 0) return false;
  const bool written = api.WriteEvent(source, EventType(kind), EventId(kind), line);
  api.CloseEventSource(source);
  return written;
}

}  // namespace unattended

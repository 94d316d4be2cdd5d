#include "unattended/SyncOutcome.h"

#include "rtl/DateTime.h"
#include "rtl/Exception.h"

namespace unattended {

namespace {

std::string Signed(std::int64_t value) {
  return rtl::Format("%s%lld", value > 0 ? "+" : "", static_cast<long long>(value));
}

// "OLD -> NEW, change +N ms"; empty until the page's time is known.
std::string Times(const SyncOutcome& outcome) {
  if (!outcome.oldTime || !outcome.newTime || !outcome.changeMs) return std::string();
  return FormatLocalTime(*outcome.oldTime) + " -> " + FormatLocalTime(*outcome.newTime) +
         ", change " + Signed(*outcome.changeMs) + " ms";
}

std::string Peer(const SyncOutcome& outcome) {
  return outcome.peer.empty() ? std::string("the time server") : outcome.peer;
}

// The source and the peer it was reached at.
std::string From(const SyncOutcome& outcome) {
  return outcome.source.empty() ? Peer(outcome) : outcome.source + " at " + Peer(outcome);
}

}  // namespace

int ExitCode(SyncOutcome::Kind kind) {
  switch (kind) {
    case SyncOutcome::Kind::Set:
      return 0;
    case SyncOutcome::Kind::NoConnection:
      return 1;
    case SyncOutcome::Kind::ExchangeFailed:
    case SyncOutcome::Kind::RefusedByBound:
      return 2;
    case SyncOutcome::Kind::BadSettings:
      return 3;
    case SyncOutcome::Kind::ProxyRefused:
      return 4;
  }
  return 2;
}

std::string FormatLocalTime(const rtl::SystemTime& t) {
  return rtl::Format("%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.wYear}, unsigned{t.wMonth},
                     unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                     unsigned{t.wMilliseconds});
}

std::string OutcomeLine(const SyncOutcome& outcome) {
  const std::string detail = outcome.detail.empty() ? std::string() : ": " + outcome.detail;
  switch (outcome.kind) {
    case SyncOutcome::Kind::Set:
      return "Clock set from " + From(outcome) + ": " + Times(outcome) + ".";
    case SyncOutcome::Kind::NoConnection:
      return "No connection to " + Peer(outcome) + detail + "; the clock was not changed.";
    case SyncOutcome::Kind::ExchangeFailed:
      return "The exchange with " + Peer(outcome) + " failed" + detail +
             (Times(outcome).empty() ? std::string() : " (" + Times(outcome) + ")") +
             (outcome.source.empty() ? std::string() : ", the time from " + outcome.source) +
             "; the clock was not changed.";
    case SyncOutcome::Kind::BadSettings:
      return "The stored settings cannot be used" + detail + "; the clock was not changed.";
    case SyncOutcome::Kind::ProxyRefused:
      return "The proxy " + Peer(outcome) + " wants a user name and password" + detail +
             "; the clock was not changed.";
    case SyncOutcome::Kind::RefusedByBound:
      return "Time from " + From(outcome) + " refused: " + Times(outcome) +
             ", more than the bound of " + std::to_string(outcome.maxChangeSeconds) +
             " s (/maxchange); the clock was not changed.";
  }
  return std::string();
}

}  // namespace unattended

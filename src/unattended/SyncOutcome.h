#pragma once
// What one unattended exchange came to, its exit code and its one-line
// description for the console and the event log.

#include <cstdint>
#include <optional>
#include <string>

#include "rtl/SystemTime.h"

namespace unattended {

struct SyncOutcome {
  enum class Kind {
    Set,             // the clock was set
    NoConnection,    // no connection to the peer (or no network at all)
    ExchangeFailed,  // empty or unreadable reply, or the clock refused the time
    BadSettings,     // stored settings that cannot be used (a bad port text)
    RefusedByBound,  // the change was larger than the bound; the clock was left alone
    ProxyRefused,    // the proxy wants credentials it was not given, or refused them
  };
  Kind kind = Kind::ExchangeFailed;
  /// The peer: the dotted address connected to, or the name or address tried.
  std::string peer;
  /// Where the time came from when not the time page's count, e.g. "the Date
  /// header of time.example.org (±2 ms)"; empty for the count.
  std::string source;
  /// The local time before the change and the time the page gave, once known.
  std::optional<rtl::SystemTime> oldTime;
  std::optional<rtl::SystemTime> newTime;
  /// newTime - oldTime, when both are known.
  std::optional<std::int64_t> changeMs;
  /// RefusedByBound: the bound in seconds.
  std::int64_t maxChangeSeconds = 0;
  /// What went wrong, in plain words or as the error's message.
  std::string detail;
};

/// 0 set, 1 no connection, 2 exchange failed or refused by the bound, 3 bad
/// settings, 4 the proxy wants credentials it was not given or refused.
int ExitCode(SyncOutcome::Kind kind);

/// "2024-12-17 16:00:34.567": the same in every locale, sortable in a log.
std::string FormatLocalTime(const rtl::SystemTime& time);

/// The outcome in one line, without a line break.
std::string OutcomeLine(const SyncOutcome& outcome);

}  // namespace unattended

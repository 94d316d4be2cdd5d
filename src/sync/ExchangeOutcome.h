#pragma once
// How one exchange ended, and the one place that shows it on the window.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "net/ProxyAuthenticator.h"
#include "rtl/SystemTime.h"
#include "sync/SyncSurface.h"

namespace timesync {

/// A time from a web server's Date header: the server's name, the window
/// reached and the requests it took.
struct DateSourceReached {
  std::string host;
  std::int64_t halfWidthUs = 0;
  int requests = 0;
};

/// Everything the window shows of an exchange, and what a caller without a
/// window reports.
struct ExchangeOutcome {
  enum class Result {
    NotRun,        // one was in progress already, or no socket: nothing is shown
    BadSettings,   // the proxy port text is no port (error)
    BadKey,        // the TimeServerKey text is no key (error)
    NoConnection,  // no address for the peer, or the connection failed or timed out
    Failed,        // broke off with an error: receive error, time, size, count no number
    EmptyReply,    // the peer sent nothing
    NoTime,        // the reply holds no time
    NotSigned,     // a key is set and the page is not signed with it for this request
    TooSlow,       // signed, but the round trip or the server's uncertainty is over the bound
    ClockRefused,  // the clock setter refused the time
    ProxyRefused,  // the proxy wants credentials it was not given or refused
    ClockSet,
  };
  Result result = Result::NotRun;
  std::string peer;              // the dotted address connected to, empty when none
  std::string error;             // BadSettings, BadKey, Failed: the error's message
  std::exception_ptr exception;  // ... and the error itself, for the error display
  std::string resultText;        // ClockSet, ClockRefused: the time as the result line shows it
  std::optional<rtl::SystemTime> oldLocalTime;  // the local time just before the set
  std::optional<rtl::SystemTime> newLocalTime;  // the SYSTEMTIME handed to the clock setter
  std::uint32_t refusal = 0;                    // ClockRefused: SetLocalTime's error, 0 unknown
  std::optional<DateSourceReached> date;        // the time came from the Date header
  /// ProxyRefused: why no answer was left.
  net::ProxyAuthenticator::End proxyEnding = net::ProxyAuthenticator::End::None;

  /// ClockSet: the new minus the old local time in milliseconds.
  std::optional<std::int64_t> ChangeMs() const;
};

/// The caption's stages while an exchange runs.
void ShowConnected(SyncSurface& surface, const std::string& peer);

/// Puts an outcome on the caption and the result line: the one place that
/// maps each result to its texts.
void ShowOutcome(SyncSurface& surface, const ExchangeOutcome& outcome);

}  // namespace timesync

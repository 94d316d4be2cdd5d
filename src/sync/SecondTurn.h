#pragma once
// Below the second of a Date header: a web server's clock to a few
// milliseconds, found by sending further requests at chosen instants and
// seeing on which side of the turn of the server's second each one lands.
// Portable: the clock, the waits and the requests come through SecondTurnLink.

#include <cstdint>
#include <optional>

namespace timesync {

/// One reply's Date and when its request went and its reply came.
struct DateProbe {
  /// The Date's second (since 1970-01-01 UTC); nothing when the reply is no
  /// sample (a proxy's status, a cache's copy, no Date) or none came.
  std::optional<std::int64_t> second;
  std::int64_t sentAt = 0;      // monotonic microseconds, just before the request went
  std::int64_t receivedAt = 0;  // ... and when the reply's first bytes came
  /// The server can't be asked again (no connection, an error): the search
  /// ends with what it knows.
  bool lost = false;
};

/// What the search runs on.
class SecondTurnLink {
 public:
  virtual ~SecondTurnLink() = default;
  /// The monotonic clock, in microseconds.
  virtual std::int64_t Now() = 0;
  /// Waits until the instant (or returns at once when it has passed),
  /// keeping the window painted; false when the program is quitting.
  virtual bool WaitUntil(std::int64_t instant) = 0;
  /// Sends one more request now (HEAD, no cache) and reads its reply.
  virtual DateProbe Probe() = 0;
};

struct SecondTurnLimits {
  int requests = 16;                  // the first one included
  std::int64_t spanUs = 3'000'000;    // from the first reply to the last
  std::int64_t widthUs = 2'000;       // the window to reach, then stop
  std::int64_t deadline = INT64_MAX;  // the exchange's own end, on the link's clock
};

/// Where the server's clock stands against the monotonic clock.
struct ServerClock {
  /// The server's time (microseconds since 1970-01-01 UTC) minus the
  /// monotonic clock: the middle of the window.
  std::int64_t offsetUs = 0;
  /// The window's half: the server's clock is offsetUs off by no more.
  std::int64_t halfWidthUs = 0;
  int requests = 0;  // made in all, the first one included
};

/// Searches from the first reply (a sample) until the window is limits.widthUs
/// wide, the requests or the span are spent, or the server is lost; nothing
/// when the program quits (a wait ends false). Each sample puts the server's
/// clock, in the interval between its request and its reply, inside the
/// Date's second; samples that can't all be true (a jump, two clocks behind
/// one name) start the window again from the latest one, and a second time
/// end the search with nothing. The window it names is bound by three
/// requests in a row (the old second, the new, the new again), so that it
/// holds the clock after a jump before them and one of two clocks that
/// answer in turn; nothing when no such three came.
std::optional<ServerClock> FindSecondTurn(SecondTurnLink& link, const DateProbe& first,
                                          const SecondTurnLimits& limits = {});

}  // namespace timesync

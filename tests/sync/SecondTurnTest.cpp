#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "SimulatedServer.h"
#include "sync/SecondTurn.h"

namespace {

using sim::kSecond;

// 2026-12-19 10:00:00 UTC on the server, at the simulated monotonic zero.
constexpr std::int64_t kBase = 1797674400LL * kSecond;

// Offsets under and over a second, ahead and behind, and fractions across
// the whole second (a prime step, so that no two share a fraction).
std::vector<std::int64_t> Offsets() {
  std::vector<std::int64_t> offsets = {2'300'000, -1'700'000, 240'000, -240'000, 1'500'000, 0, 1};
  for (std::int64_t i = 0; i < 120; ++i) offsets.push_back((i * 24'989) % 6'000'000 - 3'000'000);
  return offsets;
}

struct SearchRun {
  std::optional<timesync::ServerClock> clock;
  std::int64_t offset;   // the server's, at the end
  std::int64_t span;     // from the first reply to the last request's reply
  std::size_t requests;  // as the server counted them
};

template <typename Setup>
SearchRun Search(std::int64_t offset, std::int64_t start, Setup setup) {
  sim::Server server(kBase + offset, start);
  setup(server);
  const timesync::DateProbe first = server.First();
  SearchRun run{timesync::FindSecondTurn(server, first), kBase + offset, 0, 0};
  run.requests = server.requests.size();
  run.span = server.requests.back() + server.toServer + server.fromServer - first.receivedAt;
  return run;
}

TEST(SecondTurn, FindsTheTurnWithinThreeSecondsAndSixteenRequests) {
  const struct {
    const char* name;
    std::int64_t toServer, fromServer, connect;
    std::int64_t halfWidth;  // the window the search must reach
  } servers[] = {
      {"keeps the connection", 150, 150, 0, 3'000},
      {"closes after each reply", 150, 150, 400, 3'000},
      {"reads its clock as the reply goes", 900, 100, 0, 4'000},
      {"a millisecond away each way", 1'000, 1'000, 0, 6'000},
  };
  for (const auto& s : servers) {
    int none = 0;
    std::vector<std::int64_t> errors;
    for (std::size_t i = 0; const std::int64_t offset : Offsets()) {
      // The first request at any phase of the local second too.
      const std::int64_t start =
          5'000 * kSecond + static_cast<std::int64_t>(i++) * 37'813 % kSecond;
      const SearchRun run = Search(offset, start, [&](sim::Server& server) {
        server.toServer = s.toServer;
        server.fromServer = s.fromServer;
        server.connect = s.connect;
      });
      EXPECT_LE(run.requests, 16u) << s.name << " " << offset;
      EXPECT_LE(run.span, 3 * kSecond) << s.name << " " << offset;
      if (!run.clock) {
        ++none;
        continue;
      }
      const std::int64_t error = std::abs(run.clock->offsetUs - run.offset);
      // The true clock is inside the window it gives, and that is narrow.
      EXPECT_LE(error, run.clock->halfWidthUs) << s.name << " " << offset;
      EXPECT_LE(run.clock->halfWidthUs, s.halfWidth) << s.name << " " << offset;
      errors.push_back(error);
    }
    // A window not seen from both ends in its last second is given up; that
    // is rare with a good server.
    EXPECT_LE(none, 2) << s.name;
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], s.halfWidth / 2) << s.name << ": median";
  }
}

// On a busy machine some replies come late, and the requests after them go
// late: the last turn can pass before its bottom was seen. The bottom is then
// checked late rather than never, and the window, wider, still holds the clock.
TEST(SecondTurn, LateRepliesStillGiveATime) {
  for (const std::int64_t lateBy : {2'000, 5'000}) {
    int none = 0;
    for (std::size_t i = 0; const std::int64_t offset : Offsets()) {
      const std::int64_t start =
          5'000 * kSecond + static_cast<std::int64_t>(i++) * 37'813 % kSecond;
      const SearchRun run = Search(offset, start, [&](sim::Server& server) {
        server.connect = 400;
        server.late = [=](int n) { return n % 2 == 1 ? lateBy : 0; };
      });
      EXPECT_LE(run.requests, 16u) << lateBy << " " << offset;
      EXPECT_LE(run.span, 3 * kSecond) << lateBy << " " << offset;
      if (!run.clock) {
        ++none;
        continue;
      }
      EXPECT_LE(std::abs(run.clock->offsetUs - run.offset), run.clock->halfWidthUs)
          << lateBy << " " << offset;
    }
    EXPECT_EQ(none, 0) << "late by " << lateBy;
  }
}

// A process not scheduled for a while before each request (a machine with
// more to run than cores) sends its requests of the last turns too late to
// see that turn from both sides. A window seen from both sides in an earlier
// turn still stands: a time, if a wider one, and never none.
TEST(SecondTurn, RequestsHeldUpInTheLastTurnsStillGiveATime) {
  for (const std::int64_t from : {1'600'000, 2'000'000, 2'400'000}) {
    int none = 0;
    for (std::size_t i = 0; const std::int64_t offset : Offsets()) {
      const std::int64_t start =
          5'000 * kSecond + static_cast<std::int64_t>(i++) * 37'813 % kSecond;
      const SearchRun run = Search(offset, start, [&](sim::Server& server) {
        // From this long after the first request on, each request goes
        // 600 ms after the search chose to send it.
        server.stall = [=](int, std::int64_t at) {
          return at - start >= from ? std::int64_t{600'000} : std::int64_t{0};
        };
      });
      // (The last reply may come after the 3 s: the hold-up is the machine's.)
      EXPECT_LE(run.requests, 16u) << from << " " << offset;
      if (!run.clock) {
        ++none;
        continue;
      }
      EXPECT_LE(std::abs(run.clock->offsetUs - run.offset), run.clock->halfWidthUs)
          << from << " " << offset;
    }
    EXPECT_EQ(none, 0) << "held up from " << from;
  }
}

// The window is what all the samples allow; when they can't all be true the
// search starts again from the latest, and a second time ends with nothing:
// what it gives is the server's clock as it stands after the jump.
TEST(SecondTurn, AServerWhoseClockJumpsGivesItsNewClockOrNothing) {
  const std::int64_t jumps[] = {-1'300'000, 2'000'000, -3'000'000, 1'000'000};
  for (const std::int64_t jump : jumps) {
    int found = 0;
    for (std::size_t i = 0; const std::int64_t offset : Offsets()) {
      const int at = 1 + static_cast<int>(i % 3);  // after the first one to three requests
      const std::int64_t start =
          5'000 * kSecond + static_cast<std::int64_t>(i++) * 37'813 % kSecond;
      const SearchRun run = Search(offset, start, [&](sim::Server& server) {
        server.clock = [=](std::int64_t t, int n) {
          return t + kBase + offset + (n >= at ? jump : 0);
        };
      });
      if (!run.clock) continue;
      ++found;
      EXPECT_LE(std::abs(run.clock->offsetUs - (run.offset + jump)), run.clock->halfWidthUs)
          << "jump " << jump << " offset " << offset;
    }
    EXPECT_GT(found, 0) << "jump " << jump;
  }
}

TEST(SecondTurn, TwoClocksWholeSecondsApartGiveNoTime) {
  for (const std::int64_t offset : Offsets()) {
    const SearchRun run = Search(offset, 5'000 * kSecond, [&](sim::Server& server) {
      server.clock = [=](std::int64_t t, int n) {
        return t + kBase + offset + (n % 2 == 1 ? 2 * kSecond : 0);
      };
    });
    EXPECT_FALSE(run.clock) << offset;
  }
}

TEST(SecondTurn, RepliesThatAreNoSampleAreNotTaken) {
  // A proxy's own reply carries its clock, or a cached one: no search at all.
  for (const int status : {407, 503}) {
    sim::Server server(kBase + 240'000);
    server.reply = [=](int) { return sim::Reply{status, std::nullopt}; };
    const timesync::DateProbe first = server.First();
    EXPECT_FALSE(first.second) << status;
    EXPECT_FALSE(timesync::FindSecondTurn(server, first)) << status;
    EXPECT_EQ(server.requests.size(), 1u) << status;
  }
  // Midway, a proxy's errors and a cache's copies (Age 1 with a Date a
  // second old) are passed over, and the window still holds the clock.
  for (const std::int64_t offset : Offsets()) {
    const SearchRun run = Search(offset, 5'000 * kSecond, [&](sim::Server& server) {
      server.reply = [](int n) {
        if (n % 4 == 2) return sim::Reply{503, std::nullopt};
        if (n % 4 == 3) return sim::Reply{200, std::string("1")};
        return sim::Reply{};
      };
      server.clock = [=](std::int64_t t, int n) {
        return t + kBase + offset - (n % 4 == 3 ? kSecond : 0);
      };
    });
    if (run.clock) {
      EXPECT_LE(std::abs(run.clock->offsetUs - run.offset), run.clock->halfWidthUs) << offset;
    }
  }
}

// By the fifth request the first turn is confirmed: a lost server leaves
// that window, a quit leaves nothing (the user closed the window; no clock
// is set from a search cut short).
TEST(SecondTurn, StopsWhenTheProgramQuitsOrTheServerIsLost) {
  constexpr std::size_t kAt = 5;
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quits" : "lost");
    sim::Server server(kBase + 1'500'000);
    (quit ? server.quitAtRequest : server.loseAtRequest) = static_cast<int>(kAt);
    const timesync::DateProbe first = server.First();
    const std::optional<timesync::ServerClock> clock = timesync::FindSecondTurn(server, first);
    // Nothing is sent after the quit; the lost request is the last.
    EXPECT_EQ(server.requests.size(), quit ? kAt : kAt + 1);
    if (quit) {
      EXPECT_FALSE(clock);
    } else {
      ASSERT_TRUE(clock);
      EXPECT_LE(std::abs(clock->offsetUs - (kBase + 1'500'000)), clock->halfWidthUs);
    }
  }
}

TEST(SecondTurn, KeepsWithinTheExchangesDeadline) {
  sim::Server server(kBase - 1'700'000);
  const timesync::DateProbe first = server.First();
  timesync::SecondTurnLimits limits;
  limits.deadline = first.receivedAt + 600'000;
  timesync::FindSecondTurn(server, first, limits);
  for (const std::int64_t sent : server.requests) {
    EXPECT_LE(sent + server.toServer + server.fromServer, limits.deadline);
  }
}

}  // namespace

namespace {

// Two clocks behind one name that answer in turn, or one clock that jumps
// once: each sample is true of the clock that answered it, and all of them
// together may be true of no clock at all. The search must give no time, or
// a window holding a clock the server had: either of two, and after a jump
// the new one (the old one only when the jump came at the last request, as
// nothing after it could show it).
TEST(SecondTurn, ClocksThatDisagreeGiveNoTimeOrAWindowHoldingOne) {
  const std::int64_t gaps[] = {137'000, -137'000,  400'000, -400'000,
                               999'000, 2'600'000, 1'000,   300};
  const struct {
    const char* name;
    std::int64_t toServer, fromServer, connect;
  } links[] = {{"kept", 150, 150, 0}, {"closing", 150, 150, 400}, {"slow", 1'000, 1'000, 0}};
  std::vector<std::int64_t> offsets;
  for (std::size_t i = 0; const std::int64_t offset : Offsets()) {
    if (i++ % 4 == 0) offsets.push_back(offset);
  }
  int found = 0;
  for (const auto& link : links) {
    for (const std::int64_t gap : gaps) {
      // In turn from the first request (-2) or from the second (-1); or a
      // jump before request "at", from the second request to past the last.
      for (int at = -2; at <= 16; ++at) {
        for (std::size_t i = 0; const std::int64_t offset : offsets) {
          const std::int64_t start =
              5'000 * kSecond + static_cast<std::int64_t>(i++) * 37'813 % kSecond;
          std::vector<std::int64_t> seconds;  // what the server answered each request
          const SearchRun run = Search(offset, start, [&](sim::Server& server) {
            server.toServer = link.toServer;
            server.fromServer = link.fromServer;
            server.connect = link.connect;
            server.clock = [=, &seconds](std::int64_t t, int n) {
              const bool other = at < 0 ? (n - at) % 2 == 1 : n >= at;
              const std::int64_t clock = t + kBase + offset + (other ? gap : 0);
              seconds.push_back(sim::FloorDiv(clock, kSecond));
              return clock;
            };
          });
          if (!run.clock) continue;
          ++found;
          const int answered = static_cast<int>(seconds.size());
          // A clock that went ahead between the last request that saw the
          // old second and the first that saw the new can't be told from
          // one that stood in between: no sample is later than the jump but
          // one that it agrees with.
          int lastTurn = 0;
          for (int n = 1; n < answered; ++n) {
            if (seconds[n] > seconds[n - 1]) lastTurn = n;
          }
          if (gap > 0 && at == lastTurn) continue;
          const std::int64_t first = std::abs(run.clock->offsetUs - run.offset);
          const std::int64_t second = std::abs(run.clock->offsetUs - (run.offset + gap));
          const std::int64_t either = std::min(first, second);
          const std::int64_t held = at < 0 || at == answered - 1 ? either
                                    : at < answered              ? second
                                                                 : first;
          EXPECT_LE(held, run.clock->halfWidthUs)
              << link.name << ", gap " << gap << ", at " << at << ", offset " << offset << ": "
              << first << " and " << second << " off, " << answered << " requests";
        }
      }
    }
  }
  // Not every run ends with nothing.
  EXPECT_GT(found, 1000);
}

}  // namespace

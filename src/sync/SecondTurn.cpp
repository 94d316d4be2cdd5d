#include "sync/SecondTurn.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace timesync {

namespace {

constexpr std::int64_t kSecond = 1'000'000;
// How far beyond half a round trip a check is aimed outside the window, so
// that a sample of the wrong second can't overlap it.
constexpr std::int64_t kCheckMarginUs = 50;

// What the samples allow of the server's offset against the monotonic clock:
// lo <= offset < hi, in microseconds.
struct Window {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t Width() const { return hi - lo; }
};

// The server read its clock at some instant between the request's going and
// the reply's coming, and its clock then stood within the Date's second.
Window WindowOf(const DateProbe& probe) {
  return {*probe.second * kSecond - probe.receivedAt, (*probe.second + 1) * kSecond - probe.sentAt};
}

// Integer division rounding towards minus infinity (instants may be negative
// on a test's clock).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// How many slices of a window the requests left can tell apart, with this
// many turns of the server's second still to come. Within one turn the
// requests go in the order of time, so at ever lower splits: each that still
// sees the old second lowers the window's top and the search goes on in the
// same turn; the first that sees the new one raises its bottom and leaves the
// slice above it to the later turns. The last turn checks its window from
// both sides: its first request at the top (unless the turn began with one
// already) and its last two at the bottom (one of them right after the
// request that first saw the new second), so that three requests in a row
// bound the window the search names (see Confirm).
class Capacities {
 public:
  // Inside a turn, its top already seen: "rounds" turns left, this one included.
  double InTurn(int requests, int rounds) {
    if (requests <= 0) return 0;
    if (rounds <= 1) return std::max(1, requests - 1);
    double& memo = inTurn_[Index(requests, rounds)];
    if (memo == 0) memo = std::max(AtTurn(requests, rounds - 1), Split(requests, rounds));
    return memo;
  }
  // A request in this turn, the rest after it.
  double Split(int requests, int rounds) {
    return AtTurn(requests - 1, rounds - 1) + InTurn(requests - 1, rounds);
  }
  // Whether waiting for the next turn does at least as well as a request in this one.
  bool Defer(int requests, int rounds) {
    return rounds > 1 && AtTurn(requests, rounds - 1) >= Split(requests, rounds);
  }
  // At the start of a turn: the last one first checks its top.
  double AtTurn(int requests, int rounds) {
    return rounds <= 1 ? std::max(0, requests - 2) : InTurn(requests, rounds);
  }

 private:
  static constexpr int kMaxRounds = 8;
  static constexpr int kMaxRequests = 64;
  static std::size_t Index(int requests, int rounds) {
    return static_cast<std::size_t>(std::min(requests, kMaxRequests - 1)) * kMaxRounds +
           static_cast<std::size_t>(std::min(rounds, kMaxRounds - 1));
  }
  std::array<double, std::size_t{kMaxRounds} * kMaxRequests> inTurn_{};
};

class Search {
 public:
  Search(SecondTurnLink& link, const DateProbe& first, const SecondTurnLimits& limits)
      : link_(link),
        limits_(limits),
        window_(WindowOf(first)),
        roundTrip_(first.receivedAt - first.sentAt),
        end_(std::min(first.receivedAt + limits.spanUs, limits.deadline)),
        turn_(*first.second + 1) {}

  std::optional<ServerClock> Run() {
    Note(0, -1, window_);  // the first reply saw the old second
    while (requests_ < limits_.requests && !(named_ && named_->Width() <= limits_.widthUs)) {
      const std::optional<Next> next = Plan();
      if (!next) break;
      // The user closed the window: the search was cut short of the window
      // it aims at, and nothing is set from it (a window is named from the
      // first turn on, wide until the later turns narrow it).
      if (!link_.WaitUntil(next->sendAt)) return std::nullopt;
      const DateProbe probe = link_.Probe();
      const int index = requests_++;
      if (probe.lost) break;
      if (probe.second && !Take(probe, next->turn, index)) return std::nullopt;
    }
    if (!named_) return std::nullopt;
    return ServerClock{named_->lo + named_->Width() / 2, (named_->Width() + 1) / 2, requests_};
  }

 private:
  struct Next {
    std::int64_t sendAt;
    std::int64_t turn;  // the second whose turn the request is aimed at
  };

  // One sample as its request was aimed: the second before the turn (-1),
  // the turn's own (0), or another.
  struct Answer {
    int index = 0;
    std::int64_t side = 0;
    Window range;
  };

  // Keeps the latest run of samples from consecutive requests.
  void Note(int index, std::int64_t side, const Window& range) {
    if (run_ > 0 && last_[2].index + 1 != index) run_ = 0;
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = Answer{index, side, range};
    run_ = std::min(run_ + 1, 3);
  }

  // The latest request saw the new second, the one just before it the old.
  bool Bracketed() const {
    return run_ >= 2 && last_[1].side == -1 && last_[2].side == 0 &&
           last_[2].index == requests_ - 1;
  }

  // The window the program may name. Three requests in a row, the old
  // second, the new one, the new one again, bound the clock by themselves:
  // the first one's top and the lower bottom of the other two. That holds
  // of a clock that jumped before the three, whichever way it jumped (the
  // old-second sample bounds a clock that went ahead, the two others one
  // that went back), and of two clocks that answer in turn (one of the two
  // new-second samples is the lower clock's, and no sample of either clock
  // puts a top below it); the samples before them may narrow the window
  // only under the belief that one clock answered them all, which is what
  // such servers break. A jump between the old-second sample and the next
  // can't be told from a clock that stood there.
  void Confirm() {
    if (run_ < 3 || last_[0].side != -1 || last_[1].side != 0 || last_[2].side != 0) return;
    named_ = Window{std::min(last_[1].range.lo, last_[2].range.lo), last_[0].range.hi};
  }

  // Narrows the window by a sample; false when the samples could not all be
  // true a second time.
  bool Take(const DateProbe& probe, std::int64_t turn, int index) {
    roundTrip_ = probe.receivedAt - probe.sentAt;
    const Window sample = WindowOf(probe);
    Note(index, *probe.second - turn, sample);
    if (turn != turn_) {
      turn_ = turn;
      topSeen_ = bottomSeen_ = false;
    }
    const Window both{std::max(window_.lo, sample.lo), std::min(window_.hi, sample.hi)};
    if (both.lo >= both.hi) {
      // The server's seconds disagree: from the latest one on, anew, and
      // nothing named before stands.
      window_ = sample;
      turn_ = *probe.second + 1;
      topSeen_ = true;
      bottomSeen_ = false;
      named_.reset();
      run_ = 0;
      return ++restarts_ < 2;
    }
    // A sample's window is a second wide; the end of it that falls inside
    // ours is what it says: the old second lowers the top, the new one
    // raises the bottom.
    // A sample seen far off its aim (a late send, a slow reply) confirms
    // nothing of the window's end.
    const bool old = sample.lo + sample.Width() / 2 < window_.lo + window_.Width() / 2;
    const std::int64_t slack = 2 * roundTrip_ + 100;
    if (old && sample.hi <= window_.hi + slack) topSeen_ = true;
    if (!old && sample.lo >= window_.lo - slack) bottomSeen_ = true;
    window_ = both;
    Confirm();
    return true;
  }

  // The turns of the server's second left from turn m on, for a request at
  // the window's middle; each needs its reply before the end.
  int RoundsFrom(std::int64_t m, std::int64_t half) const {
    const std::int64_t stamp = m * kSecond - (window_.lo + window_.Width() / 2);
    if (stamp + half > end_) return 0;
    return static_cast<int>((end_ - half - stamp) / kSecond) + 1;
  }

  // The next request: at a split of the window, aimed so that it reads the
  // server's clock at the instant the server's second turns if the offset is
  // the split (turn m * kSecond - split), sent half a round trip before.
  // Nothing when none fits before the end.
  std::optional<Next> Plan() {
    Aim aim = AimNow();
    // Once more the new second, at once, just below the bottom.
    if (BottomAgain(aim)) return Aimed(aim, turn_, window_.lo - aim.check);
    // The last turn went by before its bottom was seen (replies late under
    // load): the bottom check goes now, late, rather than never.
    if (aim.m > turn_ && topSeen_ && !bottomSeen_ && RoundsFrom(turn_ + 1, aim.half) < 1) {
      return Aimed(aim, turn_, std::min(window_.lo - aim.check, turn_ * kSecond - aim.earliest));
    }
    int rounds = RoundsFrom(aim.m, aim.half);
    if (rounds < 1) return std::nullopt;
    // Until a window is named, the first turn seen from both sides is
    // confirmed at once (BottomAgain): one request less for the splits.
    if (!named_ && rounds > 1) --aim.left;
    bool inTurn = aim.m == turn_ && topSeen_ && !bottomSeen_;
    std::int64_t turn = aim.m;
    // Too few requests left for this turn and the next: keep them for later.
    while (capacities_.Defer(aim.left, rounds)) {
      --rounds;
      ++turn;
      inTurn = false;
    }
    std::int64_t split = 0;
    if (rounds == 1 && !inTurn) {
      // The last turn first checks the top, just above it.
      split = window_.hi + aim.check;
      if (turn * kSecond - split < aim.earliest) ++turn;
    } else if (rounds == 1) {
      // Equal slices down to the bottom, the last two requests just below it.
      split =
          aim.left <= 2 ? window_.lo - aim.check : window_.hi - window_.Width() / (aim.left - 1);
    } else {
      split = SplitFor(aim.left, rounds);
      if (turn == aim.m) TakeNowOrWait(aim, rounds, split, turn);
    }
    return Aimed(aim, turn, split);
  }

  struct Aim {
    std::int64_t half = 0;      // half the round trip
    std::int64_t earliest = 0;  // the soonest a request can read the server's clock
    std::int64_t check = 0;     // how far outside the window a check is aimed
    std::int64_t m = 0;         // the first turn with a split of the window ahead
    int left = 0;               // requests left
  };

  Aim AimNow() {
    Aim aim;
    aim.half = roundTrip_ / 2;
    aim.earliest = link_.Now() + aim.half;  // the soonest a request reads the clock
    aim.left = limits_.requests - requests_;
    aim.check = aim.half + kCheckMarginUs;
    // The first turn with some split still ahead, and how many turns are left.
    aim.m = FloorDiv(aim.earliest + window_.lo + kSecond - 1, kSecond);
    return aim;
  }

  // The request that reads the clock at the turn for this split, when its
  // reply can come before the end.
  std::optional<Next> Aimed(const Aim& aim, std::int64_t turn, std::int64_t split) const {
    const std::int64_t stamp = turn * kSecond - split;
    if (stamp + aim.half > end_) return std::nullopt;
    return Next{stamp - aim.half, turn};
  }

  // Whether the next request checks the bottom of a turn just seen: when
  // that would name a window narrow enough, or no later turn could; and the
  // first time a turn is seen, so that a window stands named from then on:
  // requests gone late in the last turns (a busy machine) may fail to
  // narrow it, but no longer leave no time.
  bool BottomAgain(const Aim& aim) const {
    if (!Bracketed()) return false;
    if (!named_) return true;
    const std::int64_t width = last_[1].range.hi - window_.lo + roundTrip_ + kCheckMarginUs;
    return width <= limits_.widthUs || aim.left <= 1 || RoundsFrom(turn_ + 1, aim.half) < 1;
  }

  // When the split's turn in this second has passed: a lower split now
  // leaves a larger slice above it; take it while that slice is no more than
  // the whole window would be after a second's wait, else wait.
  void TakeNowOrWait(const Aim& aim, int rounds, std::int64_t& split, std::int64_t& turn) {
    const std::int64_t highest = std::min(window_.hi, aim.m * kSecond - aim.earliest);
    if (split <= highest) return;
    const double now =
        static_cast<double>(window_.hi - highest) * capacities_.InTurn(aim.left, rounds - 1);
    const double later =
        static_cast<double>(window_.Width()) * capacities_.AtTurn(aim.left - 1, rounds - 1);
    if (highest > window_.lo && now <= later) {
      split = highest;
      return;
    }
    split = rounds - 1 > 1 ? SplitFor(aim.left, rounds - 1) : window_.hi + aim.check;
    turn = aim.m + 1;
  }

  // The split that leaves above it what the later turns can resolve.
  std::int64_t SplitFor(int left, int rounds) {
    const double top = static_cast<double>(window_.Width()) *
                       capacities_.AtTurn(left - 1, rounds - 1) / capacities_.InTurn(left, rounds);
    return window_.hi - std::max<std::int64_t>(1, static_cast<std::int64_t>(top));
  }

  SecondTurnLink& link_;
  const SecondTurnLimits& limits_;
  Capacities capacities_;
  Window window_;
  std::int64_t roundTrip_;
  std::int64_t end_;
  std::int64_t turn_;    // the latest turn a request was aimed at
  bool topSeen_ = true;  // ... and what it saw: the first reply saw the old second
  bool bottomSeen_ = false;
  int requests_ = 1;
  int restarts_ = 0;
  std::array<Answer, 3> last_{};  // the latest samples, the newest last ...
  int run_ = 0;                   // ... of which this many came in a row
  std::optional<Window> named_;   // the latest window three in a row bound
};

}  // namespace

std::optional<ServerClock> FindSecondTurn(SecondTurnLink& link, const DateProbe& first,
                                          const SecondTurnLimits& limits) {
  if (!first.second) return std::nullopt;
  return Search(link, first, limits).Run();
}

}  // namespace timesync

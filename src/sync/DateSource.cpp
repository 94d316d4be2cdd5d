#include "sync/DateSource.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "rtl/Exception.h"
#include "sync/DateHeader.h"

namespace timesync {

namespace {

// Short sleeps are as coarse as the system's timer (15.6 ms on Windows by
// default): sleep while the instant is far, then keep to the messages and
// the clock for the last stretch.
constexpr std::int64_t kSpinUs = 20'000;
constexpr std::uint32_t kSleepStepMs = 10;

class ExchangeLink final : public SecondTurnLink {
 public:
  ExchangeLink(const DateSourceLink& link, bool connected) : link_(link), ready_(connected) {
    request_ = link.page;
    request_.method = "HEAD";
    request_.fields = {"Cache-Control: no-cache", "Pragma: no-cache"};
    request_.keepAlive = true;
  }

  std::int64_t Now() override { return link_.bounds->clock(); }

  bool WaitUntil(std::int64_t instant) override {
    // A close seen during the last reply's read ends the search before any
    // more traffic or messages.
    if (link_.pump->Terminated()) return false;
    // A server that closed gets a new connection (through a proxy that asks
    // who the user is, with its handshake begun) before the wait, so that
    // the request goes at its instant.
    if (!ready_) ready_ = link_.reconnect(request_);
    for (;;) {
      link_.pump->ProcessMessages();
      if (link_.pump->Terminated()) return false;
      const std::int64_t left = instant - Now();
      if (left <= 0) return true;
      if (left > kSpinUs) {
        link_.sockets->Sleep(std::min<std::uint32_t>(
            kSleepStepMs, static_cast<std::uint32_t>((left - kSpinUs) / 1000 + 1)));
      }
    }
  }

  DateProbe Probe() override {
    DateProbe probe;
    if (!ready_) {
      probe.lost = true;
      return probe;
    }
    try {
      const net::HttpReply reply = link_.converse(request_);
      probe = ProbeOf(reply, link_.referenceYear);
      ready_ = reply.keepsConnection;
      if (reply.firstBytes < 0) probe.lost = true;
    } catch (const rtl::Exception&) {
      probe.lost = true;  // a receive error or the deadline: what is known stands
    }
    return probe;
  }

 private:
  const DateSourceLink& link_;
  net::HttpRequest request_;
  bool ready_;
};

}  // namespace

DateProbe ProbeOf(const net::HttpReply& reply, int referenceYear) {
  DateProbe probe;
  // The server may read the request as soon as the send is called (a
  // send held up after its bytes left returns late): the bound counts from
  // the call, so that it holds.
  probe.sentAt = reply.sendCalledAt;
  probe.receivedAt = reply.firstBytes;
  if (reply.head && reply.firstBytes >= 0) {
    probe.second = DateSample(reply.head->status, reply.head->Field("Date"),
                              reply.head->Field("Age"), referenceYear);
  }
  return probe;
}

std::optional<ServerClock> ClockFromDate(const DateSourceLink& link, const net::HttpReply& first) {
  const DateProbe probe = ProbeOf(first, link.referenceYear);
  if (!probe.second) return std::nullopt;
  ExchangeLink search(link, first.keepsConnection);
  SecondTurnLimits limits;
  limits.deadline = link.bounds->deadline;
  if (link.started) {
    // The user waits from the click: the connection and the first request
    // count too.
    limits.spanUs = std::max<std::int64_t>(0, limits.spanUs - (probe.receivedAt - *link.started));
  }
  return FindSecondTurn(search, probe, limits);
}

}  // namespace timesync

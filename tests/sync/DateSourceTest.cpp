// The exchange with a web server that writes no count but its Date: real
// sockets to scripted servers on 127.0.0.1 whose clock runs at a known
// offset from the test's monotonic clock.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeSspi.h"
#include "NetTestSupport.h"
#include "SimulatedServer.h"
#include "SyncTesting.h"
#include "net/ProxyAuthenticator.h"
#include "rtl/Base64.h"
#include "rtl/DateTime.h"
#include "rtl/Unicode.h"
#include "sync/ClockSetter.h"
#include "sync/FetchCommand.h"

namespace {

using testnet::LoopbackPeer;
using testnet::PeerConnection;

const std::string kHost = ZELVANE_TIME_SERVER_HOST;
const std::string kConnected = rtl::Utf8(u8"Подключено к 127.0.0.1");
const std::string kFailed = rtl::Utf8(u8"Ошибка, ничего не получилось...");
const std::string kDone = rtl::Utf8(u8"Готово!");

std::int64_t Steady() {
  return synctest::TestClock::Steady();
}

// 2026-12-19 10:00:00 UTC at the steady clock's zero, plus the test's offset.
constexpr std::int64_t kBase = 1797674400LL * sim::kSecond;

// A reply head with the server's Date read as it is written.
std::string Head(const std::string& status, std::int64_t offset, bool close) {
  return "HTTP/1.1 " + status + "\r\nDate: " + sim::ImfFixdate((Steady() + offset) / sim::kSecond) +
         "\r\nContent-Length: 0\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

std::size_t Requests(const std::string& received) {
  std::size_t n = 0;
  for (std::size_t at = received.find("\r\n\r\n"); at != std::string::npos;
       at = received.find("\r\n\r\n", at + 4)) {
    ++n;
  }
  return n;
}

// The page's request answered, then the connection closed.
LoopbackPeer::Script Once(const std::string& status, std::int64_t offset) {
  return [=](PeerConnection& c) {
    c.ReadRequest();
    c.Send(Head(status, offset, true));
    c.ShutdownWrite();
    c.ReadToEnd();
  };
}

// Every request on the connection answered until the client closes it.
LoopbackPeer::Script Keeping(std::int64_t offset) {
  return [=](PeerConnection& c) {
    for (int n = 1; n <= 20; ++n) {
      c.ReadRequest(n);
      if (Requests(c.Received()) < static_cast<std::size_t>(n)) return;
      c.Send(Head("200 OK", offset, false));
    }
  };
}

class Form final : public timesync::SyncSurface {
 public:
  bool useProxy = false;
  std::string port;
  std::string status;
  std::vector<std::string> statuses;
  bool UseProxy() const override { return useProxy; }
  std::string ProxyPort() const override { return port; }
  std::string ProxyAddress() const override { return "127.0.0.1"; }
  bool SummerTime() const override { return false; }
  int ZoneIndex() const override { return 12; }  // GMT+0
  void SetStatus(const std::string& text) override { statuses.push_back(status = text); }
  void SetResult(const std::string&) override {}
};

struct Rig {
  testnet::RecordingSockets sockets{net::PlatformSocketApi()};
  testnet::FakeResolver resolver;
  testnet::ScriptedPump pump;
  Form form;
  synctest::TestClock clock;
  timesync::ExchangeOutcome outcome;

  explicit Rig(const LoopbackPeer& peer, bool proxy = false) {
    clock.monotonic = synctest::TestClock::Steady;
    clock.localNow = {2026, 12, 6, 19, 9, 59, 0, 0};
    if (proxy) {
      form.useProxy = true;
      form.port = std::to_string(peer.Port());
      resolver.names[testnet::Loopback()] = "localhost";
    } else {
      resolver.hosts[kHost] = {testnet::Loopback()};
      const std::uint16_t port = peer.Port();
      sockets.rewriteConnect = [this, port](net::SockAddrIn& a) {
        a.sin_port = sockets.Htons(port);
      };
    }
  }
  // A proxy that asks who the user is.
  net::SspiApi* sspi = nullptr;
  std::function<std::unique_ptr<net::ProxyCredentials>(const std::string&, const std::string&)>
      credentials;
  void Click() {
    timesync::FetchServices services;
    services.sockets = &sockets;
    services.resolver = &resolver;
    services.pump = &pump;
    services.clock = &clock;
    services.sspi = sspi;
    services.proxyCredentials = credentials;
    timesync::Exchange exchange(services);
    outcome = exchange.Run(form);
  }
};

std::int64_t UnixMs(const rtl::SystemTime& t) {
  return rtl::SystemTimeToMilliseconds(t) - rtl::DayNumberFromCivil(1970, 1, 1) * rtl::kMsPerDay;
}

TEST(DateSource, ServersWithoutTheCountSetTheClockFromTheirDate) {
  const std::int64_t ahead = 2'300'000, behind = -240'000;
  const struct {
    const char* name;
    std::int64_t offset;
    bool keeps;
  } rows[] = {
      {"keeps the connection, 2.3 s ahead", ahead, true},
      {"closes after each reply, 240 ms behind", behind, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t offset = kBase + row.offset;
    std::vector<LoopbackPeer::Script> scripts = {Once("404 Not Found", offset)};
    for (int i = 0; i < 16; ++i) {
      if (row.keeps) {
        scripts.push_back(Keeping(offset));
        break;
      }
      scripts.push_back(Once("200 OK", offset));
    }
    LoopbackPeer peer(scripts);
    Rig rig(peer);
    // The setter's token calls take 100 ms (under Wine on a busy machine
    // they took tens): the time set is the server's at the set itself.
    rig.clock.beforeSet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    const std::int64_t start = Steady();
    rig.Click();
    const std::int64_t took = Steady() - start;
    peer.Join();

    ASSERT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
    ASSERT_TRUE(rig.outcome.date);
    EXPECT_EQ(rig.form.status, kDone);
    // The caption said where it was connected from the first request to the last.
    for (std::size_t i = 0; i + 1 < rig.form.statuses.size(); ++i) {
      EXPECT_EQ(rig.form.statuses[i], kConnected);
    }
    // The server's clock at the set, to the window the search reached (the
    // SYSTEMTIME holds whole milliseconds). The time was read from the clock
    // somewhere between the setter's asking and its setting: a busy machine
    // may hold the thread for milliseconds in between.
    ASSERT_EQ(rig.clock.applied.size(), 1u);
    const std::int64_t slackMs = rig.outcome.date->halfWidthUs / 1000 + 2;
    const std::int64_t setMs = UnixMs(rig.clock.applied[0]);
    EXPECT_GE(setMs, (rig.clock.askedAt[0] + offset) / 1000 - slackMs);
    EXPECT_LE(setMs, (rig.clock.appliedAt[0] + offset) / 1000 + slackMs);
    // A single reply gives the second; the search narrowed that (to about a
    // millisecond on an idle machine, wider where round trips are long).
    EXPECT_LE(rig.outcome.date->halfWidthUs, 250'000);
    EXPECT_LE(rig.outcome.date->requests, 16);
    EXPECT_LT(took, 4 * sim::kSecond);

    // The further requests: HEAD for the same page, past any cache.
    const std::vector<std::string>& each = peer.ReceivedOnEach();
    ASSERT_GE(each.size(), 2u);
    EXPECT_EQ(each.size(), row.keeps ? 2u : static_cast<std::size_t>(rig.outcome.date->requests));
    EXPECT_EQ(each[1].rfind("HEAD /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
                            "Host: " +
                                kHost + "\r\n",
                            0),
              0u)
        << each[1];
    EXPECT_NE(each[1].find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(each[1].find("\r\nPragma: no-cache\r\n"), std::string::npos);
  }
}

TEST(DateSource, AProxysOwnReplyWithADateIsNoTime) {
  const struct {
    const char* status;
    bool proxy;
  } rows[] = {{"407 Proxy Authentication Required", false}, {"503 Service Unavailable", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    // Through a proxy an error status gets the request once more in
    // absolute form; that answer is the proxy's too.
    LoopbackPeer peer({Once(row.status, kBase), Once(row.status, kBase), Once("200 OK", kBase)});
    Rig rig(peer, row.proxy);
    rig.Click();
    peer.Join();
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::NoTime);
    EXPECT_EQ(rig.form.status, kFailed);
    EXPECT_TRUE(rig.clock.applied.empty());
    EXPECT_LE(peer.ReceivedOnEach().size(), 2u);
  }
}

// A proxy's 407 offering the scheme (with a token after it, for NTLM's
// challenge), the connection kept or closed.
std::string Refusal(const std::string& offer, bool close) {
  return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + offer +
         "\r\nContent-Length: 0\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

const std::string kBasicLine = "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n";  // alice:s3cret
const std::string kNegotiateLine =
    "Proxy-Authorization: NTLM " + rtl::Base64Encode("negotiate") + "\r\n";
const std::string kResponseLine =
    "Proxy-Authorization: NTLM " + rtl::Base64Encode("response to challenge") + "\r\n";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A proxy in front of a server without the count that wants Basic on every
// request and closes after each reply.
LoopbackPeer::Script BasicOnEveryRequest(std::int64_t offset) {
  return [=](PeerConnection& c) {
    c.ReadRequest();
    c.Send(c.Received().find(kBasicLine) == std::string::npos ? Refusal("Basic realm=\"x\"", true)
                                                              : Head("200 OK", offset, true));
    c.ShutdownWrite();
    c.ReadToEnd();
  };
}

// A proxy that wants an NTLM handshake on each connection: 407 to a
// request without it, the challenge to the negotiation on the same
// connection, then every request on it passed on, the connection closed
// after the first of them (close) or kept.
LoopbackPeer::Script NtlmPerConnection(std::int64_t offset, bool close) {
  return [=](PeerConnection& c) {
    c.ReadRequest(1);
    if (c.Received().find(kNegotiateLine) == std::string::npos) {
      c.Send(Refusal("NTLM", true));
    } else {
      c.Send(Refusal("NTLM " + rtl::Base64Encode("challenge"), false));
      c.ReadRequest(2);
      if (c.Received().find(kResponseLine) == std::string::npos) {
        c.Send(Refusal("NTLM", true));
      } else {
        c.Send(Head("200 OK", offset, close));
        for (int n = 3; !close && n <= 20; ++n) {
          c.ReadRequest(n);
          if (Requests(c.Received()) < static_cast<std::size_t>(n)) return;
          c.Send(Head("200 OK", offset, false));
        }
      }
    }
    c.ShutdownWrite();
    c.ReadToEnd();
  };
}

class StoredAlice final : public net::ProxyCredentials {
 public:
  explicit StoredAlice(int& asked) : asked_(asked) {}
  std::optional<net::ProxyLogin> Stored() override { return net::ProxyLogin{"alice", "s3cret"}; }
  std::optional<net::ProxyLogin> Ask() override {
    ++asked_;
    return std::nullopt;
  }
  void Confirm(bool) override {}

 private:
  int& asked_;
};

// The search's further requests through a proxy that asks who the user is
// go with the credential that brought the page: Basic's line on every one,
// an NTLM handshake again on each new connection (never a prompt), nothing
// more on a connection the handshake authenticated.
TEST(DateSource, FurtherRequestsCarryTheCredentialThatWorked) {
  const std::int64_t offset = kBase + 1'300'000;
  enum class Scheme { Basic, NtlmClosing, NtlmKept };
  const struct {
    const char* name;
    Scheme scheme;
  } rows[] = {
      {"basic, a connection per request", Scheme::Basic},
      {"ntlm, the page's connection closed, the next kept", Scheme::NtlmClosing},
      {"ntlm, the handshake's connection kept", Scheme::NtlmKept},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<LoopbackPeer::Script> scripts;
    // The page's connection (its request says "close"), the answer's, and
    // one for each further request where the proxy closes.
    if (row.scheme == Scheme::Basic) {
      for (int i = 0; i < 18; ++i) scripts.push_back(BasicOnEveryRequest(offset));
    } else {
      // The page's first request, refused; its handshake; with the page's
      // connection closed, a new one for the search.
      scripts.push_back(NtlmPerConnection(offset, true));
      scripts.push_back(NtlmPerConnection(offset, row.scheme == Scheme::NtlmClosing));
      if (row.scheme == Scheme::NtlmClosing) scripts.push_back(NtlmPerConnection(offset, false));
    }
    LoopbackPeer peer(scripts);
    Rig rig(peer, true);
    testnet::ScriptedSspi sspi;
    int asked = 0;
    rig.sspi = &sspi;
    rig.credentials = [&asked](const std::string&, const std::string&) {
      return std::unique_ptr<net::ProxyCredentials>(std::make_unique<StoredAlice>(asked));
    };
    rig.Click();
    peer.Join();

    // What is tested here is what each request carries. Whether the search
    // then confirms its window is not: under Wine, with the machine's load
    // average over 50, it ended with no time in some runs with and without a
    // proxy alike (this test's rows, the rows above, and the end-to-end test
    // straight to port 80), so the outcome is only held not to be the
    // proxy's refusal, and the number of requests checked where there is one.
    EXPECT_NE(rig.outcome.result, timesync::ExchangeOutcome::Result::ProxyRefused);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(sspi.open.empty());
    const int requests = rig.outcome.date ? rig.outcome.date->requests : -1;
    const std::vector<std::string>& each = peer.ReceivedOnEach();
    ASSERT_GE(each.size(), 2u);
    EXPECT_EQ(Count(each[0], "Proxy-Authorization"), 0u);
    switch (row.scheme) {
      case Scheme::Basic:
        // The page's answer and each HEAD after it, one connection each.
        ASSERT_GE(each.size(), 3u);
        if (requests > 0) {
          EXPECT_EQ(each.size(), static_cast<std::size_t>(requests) + 1);
        }
        for (std::size_t i = 1; i < each.size(); ++i) {
          EXPECT_EQ(Count(each[i], "\r\n\r\n"), 1u) << i;
          EXPECT_EQ(Count(each[i], kBasicLine), 1u) << i << ": " << each[i];
        }
        break;
      case Scheme::NtlmClosing:
        // The new connection: the negotiation (its HEAD the proxy answers),
        // the answer to the challenge with the first HEAD, then HEADs alone;
        // the logged-on user's credentials again, as for the page.
        ASSERT_EQ(each.size(), 3u);
        EXPECT_EQ(Count(each[2], kNegotiateLine), 1u) << each[2];
        EXPECT_EQ(Count(each[2], kResponseLine), 1u) << each[2];
        EXPECT_EQ(Count(each[2], "Proxy-Authorization"), 2u) << each[2];
        EXPECT_GE(Count(each[2], "HEAD "), 3u) << each[2];
        if (requests > 0) {
          EXPECT_EQ(Count(each[2], "HEAD "), static_cast<std::size_t>(requests));
        }
        EXPECT_EQ(Count(std::accumulate(sspi.calls.begin(), sspi.calls.end(), std::string()),
                        "Acquire NTLM (logon)"),
                  2u);
        break;
      case Scheme::NtlmKept:
        // One handshake; the HEADs after it carry nothing of it.
        ASSERT_EQ(each.size(), 2u);
        EXPECT_EQ(Count(each[1], "Proxy-Authorization"), 2u) << each[1];
        EXPECT_GE(Count(each[1], "\r\nHEAD "), 2u) << each[1];
        if (requests > 0) {
          EXPECT_EQ(Count(each[1], "\r\nHEAD "), static_cast<std::size_t>(requests - 1));
        }
        break;
    }
  }
}

}  // namespace

// The waits between the requests pass the window's messages, as the read's
// pauses do; a close during one (or during a read's pass) ends the search at
// once: the pass that saw it is the last, with no pause, request, read or
// connection after it (what the program does after the close, counted,
// rather than how soon a busy machine let the thread run again).
TEST(DateSource, TheWindowIsPaintedWhileItWaitsAndACloseEndsTheWait) {
  const std::int64_t offset = kBase - 1'700'000;
  LoopbackPeer peer({Once("200 OK", offset), Keeping(offset)});
  Rig rig(peer);
  struct Counts {
    int passes, sleeps, sends, recvs, connects;
  };
  const auto counts = [&rig] {
    return Counts{rig.pump.passes, rig.sockets.sleeps, rig.sockets.sends, rig.sockets.recvs,
                  rig.sockets.connects};
  };
  std::optional<Counts> atClose;
  std::int64_t firstWait = 0;
  rig.pump.onPass = [&] {
    // Some 300 ms into the search, while it waits for an instant.
    if (!atClose && rig.pump.passes > 3 && rig.sockets.sends >= 2) {
      if (firstWait == 0) firstWait = Steady();
      if (Steady() - firstWait > 300'000) {
        rig.pump.terminated = true;
        atClose = counts();
      }
    }
  };
  rig.Click();
  peer.Join();
  ASSERT_TRUE(atClose) << "the search never waited";
  EXPECT_GT(rig.pump.passes, 20);
  const Counts after = counts();
  EXPECT_EQ((std::array{after.passes, after.sleeps, after.sends, after.recvs, after.connects}),
            (std::array{atClose->passes, atClose->sleeps, atClose->sends, atClose->recvs,
                        atClose->connects}));
  // Nothing is set from a search cut short.
  EXPECT_TRUE(rig.clock.applied.empty());
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeSspi.h"
#include "NetTestSupport.h"
#include "SyncTesting.h"
#include "facts/SignedTime.h"
#include "net/ProxyAuthenticator.h"
#include "net/SocketApi.h"
#include "rtl/Base64.h"
#include "rtl/Exception.h"
#include "rtl/Unicode.h"
#include "sync/ClockApi.h"
#include "sync/ClockSetter.h"
#include "sync/FetchCommand.h"
#include "sync/ReplyParser.h"
#include "sync/SignatureApi.h"

namespace {

using synctest::kGoodReply;
using synctest::TestClock;
using testnet::Answer;
using testnet::LoopbackPeer;
using testnet::PeerConnection;

const std::string kHost = ZELVANE_TIME_SERVER_HOST;
const std::string kNoConnection = rtl::Utf8(u8"Нет связи с сетью!");
const std::string kConnected = rtl::Utf8(u8"Подключено к 127.0.0.1");
const std::string kPleaseWait = rtl::Utf8(u8"Ждите, идёт обмен данными...");
const std::string kFailed = rtl::Utf8(u8"Ошибка, ничего не получилось...");
const std::string kDone = rtl::Utf8(u8"Готово!");

#ifdef _WIN32
constexpr int kConnectionReset = 10054;  // WSAECONNRESET
#else
constexpr int kConnectionReset = ECONNRESET;
#endif

std::string ExpectedRequest(const std::string& host = kHost) {
  return "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
         "Host: " +
         host +
         "\r\n"
         "Connection: close\r\n"
         "\r\n";
}

// The main window's five values and two status surfaces; every read and
// write goes to the shared log, so the order against the socket calls shows.
class FakeForm final : public timesync::SyncSurface {
 public:
  explicit FakeForm(std::vector<std::string>& log) : log_(log) {}
  bool useProxy = false;
  std::string port = "3128";
  std::string address = "10.10.2.3";
  bool summerTime = false;
  int zoneIndex = 12;
  std::string status = "Zelvane";
  std::string result = "before";
  std::vector<std::string> statuses, results;

  std::string timeServerHost;                // as the registry gives it: empty for the built-in one
  std::optional<std::string> timeServerKey;  // none: pages go unsigned

  bool UseProxy() const override { return Read("UseProxy"), useProxy; }
  std::string TimeServerHost() const override { return timeServerHost; }
  std::optional<std::string> TimeServerKey() const override { return timeServerKey; }
  std::string ProxyPort() const override { return Read("ProxyPort"), port; }
  std::string ProxyAddress() const override { return Read("ProxyAddress"), address; }
  bool SummerTime() const override { return Read("SummerTime"), summerTime; }
  int ZoneIndex() const override { return Read("ZoneIndex"), zoneIndex; }
  void SetStatus(const std::string& text) override {
    log_.push_back("status");
    statuses.push_back(status = text);
  }
  void SetResult(const std::string& text) override {
    log_.push_back("result");
    results.push_back(result = text);
  }

 private:
  void Read(const char* what) const { log_.push_back(what); }
  std::vector<std::string>& log_;
};

// One click's world: real sockets (recorded) to a scripted peer, a scripted
// resolver and pump, a clock that records the SYSTEMTIME it is given.
struct Rig {
  std::vector<std::string> log;
  testnet::RecordingSockets sockets{net::PlatformSocketApi(), &log};
  testnet::FakeResolver resolver;
  testnet::ScriptedPump pump;
  FakeForm form{log};
  TestClock clock;  // on the real steady clock: the deadlines must pass
  std::vector<rtl::SystemTime>& applied = clock.applied;
  bool& clockSets = clock.sets;
  testnet::Signal reading;  // raised as the client enters a read
  timesync::FetchServices services;
  timesync::ExchangeOutcome outcome;  // of the last click

  Rig() {
    clock.monotonic = TestClock::Steady;
    sockets.beforeRecv = [this] { reading.Raise(); };
    services.sockets = &sockets;
    services.resolver = &resolver;
    services.pump = &pump;
    services.clock = &clock;
  }
  Rig(const Rig&) = delete;

  // Made at the first use, with the services as the test left them.
  timesync::Exchange& exchange() {
    if (!exchange_) exchange_.emplace(services);
    return *exchange_;
  }

  // Direct: the server's name resolves to 127.0.0.1, and port 80 is the peer's.
  void Direct(const LoopbackPeer& peer) {
    resolver.hosts[kHost] = {testnet::Loopback()};
    const std::uint16_t port = peer.Port();
    sockets.rewriteConnect = [this, port](net::SockAddrIn& a) {
      if (a.sin_port == sockets.Htons(80)) a.sin_port = sockets.Htons(port);
    };
  }
  // Through the proxy at 127.0.0.1, a name being known for that address.
  void Proxy(const LoopbackPeer& peer) {
    form.useProxy = true;
    form.address = "127.0.0.1";
    form.port = std::to_string(peer.Port());
    resolver.names[testnet::Loopback()] = "localhost";
  }
  // The message of the error that left the command, "" when none did.
  std::string Click() {
    outcome = exchange().Run(form);
    if (!outcome.exception) return "";
    try {
      std::rethrow_exception(outcome.exception);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), outcome.error);
      return e.Message();
    }
  }
  bool Released() const {
    return sockets.created.size() == 1 && sockets.shutDown == sockets.created &&
           sockets.closed == sockets.created;
  }
  bool ClosedOnly() const {
    return sockets.created.size() == 1 && sockets.shutDown.empty() &&
           sockets.closed == sockets.created;
  }
  std::size_t Position(const std::string& entry) const {
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i] == entry) return i;
    return log.size();
  }
  std::size_t LastPosition(const std::string& entry) const {
    for (std::size_t i = log.size(); i-- > 0;)
      if (log[i] == entry) return i;
    return log.size();
  }

 private:
  std::optional<timesync::Exchange> exchange_;
};

TEST(Command, GoodReplyDirectSetsTheClockAndShowsEachStage) {
  Rig rig;
  // No time passes: the SYSTEMTIME is the page's instant, shifted.
  rig.clock.monotonic = [] { return std::int64_t{7'000'000}; };
  LoopbackPeer peer(Answer(kGoodReply));
  rig.Direct(peer);
  // Zone and summer time are read once the reply is in, not at the click.
  rig.pump.onPass = [&] {
    rig.form.zoneIndex = 14;
    rig.form.summerTime = true;
  };

  EXPECT_EQ(rig.Click(), "");
  peer.Join();

  const rtl::SystemTime expected{2024, 12, 2, 17, 19, 0, 34, 567};
  ASSERT_EQ(rig.applied.size(), 1u);
  EXPECT_EQ(rig.applied[0], expected);
  EXPECT_EQ(rig.form.statuses, (std::vector<std::string>{kConnected, kDone}));
  const auto parsed = timesync::ParseReplyTime(kGoodReply, 14, true);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(rig.form.results, (std::vector<std::string>{kPleaseWait, parsed->resultText}));

  // The bytes sent, against the request written out above and against the
  // length it is defined to have: 96 bytes and the host name, no zero byte.
  EXPECT_EQ(peer.Received(), ExpectedRequest());
  EXPECT_EQ(peer.Received().size(), 96 + kHost.size());
  EXPECT_EQ(rig.resolver.namesAsked, std::vector<std::string>{kHost});
  ASSERT_EQ(rig.sockets.connectedTo.size(), 1u);
  EXPECT_EQ(rig.sockets.connectedTo[0].sin_family, net::kAfInet);
  // Connect and reads wait no longer than what is left of the 30 s.
  ASSERT_EQ(rig.sockets.connectTimeouts.size(), 1u);
  EXPECT_GT(rig.sockets.connectTimeouts[0], 29000u);
  EXPECT_LE(rig.sockets.connectTimeouts[0], 30000u);
  ASSERT_FALSE(rig.sockets.receiveTimeouts.empty());
  EXPECT_LE(rig.sockets.receiveTimeouts.front(), rig.sockets.connectTimeouts[0]);
  EXPECT_EQ(rig.log[rig.Position("recv") - 1].rfind("timeout ", 0), 0u);
  EXPECT_NE(rig.Position("connect 127.0.0.1:80"), rig.log.size());
  EXPECT_LT(rig.Position("UseProxy"), rig.Position("connect 127.0.0.1:80"));
  EXPECT_EQ(rig.Position("ProxyPort"), rig.log.size());  // not read for a direct connection
  EXPECT_GT(rig.Position("SummerTime"), rig.LastPosition("recv"));
  EXPECT_GT(rig.Position("ZoneIndex"), rig.LastPosition("recv"));
  EXPECT_LT(rig.LastPosition("status"), rig.Position("shutdown 2"));
  EXPECT_EQ(rig.log.back(), "close");
  EXPECT_TRUE(rig.Released());
  EXPECT_FALSE(rig.exchange().InProgress());
}

TEST(Command, ProxyGetsTheSameOriginFormRequest) {
  Rig rig;
  LoopbackPeer peer(Answer(kGoodReply));
  rig.Proxy(peer);

  EXPECT_EQ(rig.Click(), "");
  peer.Join();

  EXPECT_EQ(peer.Received(), ExpectedRequest());
  const std::string connect = "connect 127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_LT(rig.Position("UseProxy"), rig.Position("ProxyPort"));
  EXPECT_LT(rig.Position("ProxyPort"), rig.Position("ProxyAddress"));
  EXPECT_LT(rig.Position("ProxyAddress"), rig.Position(connect));
  EXPECT_EQ(rig.resolver.addressesAsked, std::vector<std::uint32_t>{testnet::Loopback()});
  EXPECT_TRUE(rig.resolver.namesAsked.empty());
  EXPECT_EQ(rig.form.statuses, (std::vector<std::string>{kConnected, kDone}));
  EXPECT_TRUE(rig.Released());
}

TEST(Command, EachWayAnExchangeEndsShowsItsOutcomeAndReleasesTheSocket) {
  struct Row {
    const char* name;
    std::function<LoopbackPeer::Script(Rig&)> peer;
    bool clockSets;
    std::string status, result, error;
    std::uint32_t refusal = 87;  // SetLocalTime's error when it refuses
  };
  const auto reply = [](std::string text) { return [text](Rig&) { return Answer(text); }; };
  const Row rows[] = {
      {"clock set", reply(kGoodReply), true, kDone, "", ""},
      {"clock refused", reply(kGoodReply), false, kFailed, kPleaseWait, ""},
      {"clock refused: the account may not set it", reply(kGoodReply), false, kFailed,
       rtl::Utf8(u8"Нет прав на установку времени: запустите от имени администратора"), "",
       timesync::kErrorPrivilegeNotHeld},
      {"empty reply", [](Rig&) { return [](PeerConnection& c) { c.ReadRequest(); }; }, true,
       kFailed, "", ""},
      {"no marker", reply("HTTP/1.1 200 OK\r\n\r\n<html>parsefloat(1)) 12:00</html>"), true,
       kFailed, kPleaseWait, ""},
      {"count not a number", reply("HTTP/1.1 200 OK\r\n\r\nparseFloat(12:00))"), true, kConnected,
       kPleaseWait, "'12:00' is not a valid floating point value"},
      {"reset while reading",
       [](Rig& rig) {
         return [&rig](PeerConnection& c) {
           c.ReadRequest();
           rig.reading.Wait();  // Wine reports a reset as an error only to a waiting read
           PeerConnection::Pause(150);
           c.Reset();
         };
       },
       true, kConnected, kPleaseWait,
       rtl::Format("Error %d while receiving data: Connection reset by peer", kConnectionReset)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.clockSets = row.clockSets;
    rig.clock.refusal = row.refusal;
    LoopbackPeer peer(row.peer(rig));
    rig.Direct(peer);

    EXPECT_EQ(rig.Click(), row.error);
    peer.Join();

    EXPECT_EQ(rig.form.status, row.status);
    if (row.status == kDone) {
      ASSERT_EQ(rig.form.results.size(), 2u);
      EXPECT_NE(rig.form.result, kPleaseWait);
    } else {
      EXPECT_EQ(rig.form.result, row.result);
    }
    EXPECT_EQ(rig.applied.size(), row.status == kDone || !row.clockSets ? 1u : 0u);
    EXPECT_TRUE(rig.Released());
    EXPECT_FALSE(rig.exchange().InProgress());
  }
}

TEST(Command, FailedConnectionsShowNoConnectionAndOnlyCloseTheSocket) {
  {
    SCOPED_TRACE("nothing listens at the proxy's port");
    Rig rig;
    rig.form.useProxy = true;
    rig.form.address = "127.0.0.1";
    const testnet::RefusingPort nowhere;
    rig.form.port = std::to_string(nowhere.Port());
    rig.resolver.names[testnet::Loopback()] = "localhost";
    EXPECT_EQ(rig.Click(), "");
    EXPECT_EQ(rig.sockets.connects, 1);
    EXPECT_EQ(rig.form.statuses, std::vector<std::string>{kNoConnection});
    EXPECT_TRUE(rig.form.results.empty());
    EXPECT_TRUE(rig.ClosedOnly());
  }
  {
    // Linux and Wine would connect 0.0.0.0 to this listener; Windows refuses.
    SCOPED_TRACE("no name known for the proxy's address");
    Rig rig;
    LoopbackPeer listener([](PeerConnection&) {});
    rig.form.useProxy = true;
    rig.form.address = "127.0.0.1";
    rig.form.port = std::to_string(listener.Port());
    EXPECT_EQ(rig.Click(), "");
    listener.Join();
    EXPECT_FALSE(listener.Accepted());
    EXPECT_EQ(rig.sockets.connects, 0);
    EXPECT_EQ(rig.form.statuses, std::vector<std::string>{kNoConnection});
    EXPECT_TRUE(rig.form.results.empty());
    EXPECT_TRUE(rig.ClosedOnly());
  }
  {
    SCOPED_TRACE("server name not resolved");
    Rig rig;
    EXPECT_EQ(rig.Click(), "");
    EXPECT_EQ(rig.resolver.namesAsked, std::vector<std::string>{kHost});
    EXPECT_EQ(rig.sockets.connects, 0);
    EXPECT_EQ(rig.form.statuses, std::vector<std::string>{kNoConnection});
    EXPECT_TRUE(rig.ClosedOnly());
  }
}

TEST(Command, ProxyPortIsTheIntegerText) {
  struct Row {
    const char* text;
    std::uint16_t port;
  };
  const Row rows[] = {{"3128", 3128}, {"$C38", 3128}, {" 0x50", 80}, {"1", 1}, {"65535", 65535}};
  const testnet::RefusingPort refusing;
  const std::uint16_t nowhere = refusing.Port();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Rig rig;
    rig.form.useProxy = true;
    rig.form.address = "127.0.0.1";
    rig.form.port = row.text;
    rig.resolver.names[testnet::Loopback()] = "localhost";
    rig.sockets.rewriteConnect = [&](net::SockAddrIn& a) {
      a.sin_port = rig.sockets.Htons(nowhere);
    };
    rig.Click();
    ASSERT_EQ(rig.sockets.connectedTo.size(), 1u);
    EXPECT_EQ(rig.sockets.connectedTo[0].sin_port, rig.sockets.Htons(row.port));
    EXPECT_EQ(rig.sockets.connectedTo[0].sin_addr, testnet::Loopback());
  }
}

TEST(Command, BadPortTextLeavesAsAnErrorBeforeAnyLookup) {
  // No number, and numbers that are no port, fail alike, naming the text;
  // a long text is quoted by its start.
  const std::string longText(100, '7');
  const struct {
    std::string text, message;
  } rows[] = {
      {"abc", "'abc' is not a valid integer value"},
      {"70000", "'70000' is not a valid integer value"},
      {"65536", "'65536' is not a valid integer value"},
      {"$10050", "'$10050' is not a valid integer value"},
      {"0", "'0' is not a valid integer value"},
      {"-3128", "'-3128' is not a valid integer value"},
      {longText, "'" + longText.substr(0, 64) + "...' is not a valid integer value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Rig rig;
    rig.form.useProxy = true;
    rig.form.port = row.text;

    EXPECT_EQ(rig.Click(), row.message);

    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::BadSettings);
    EXPECT_TRUE(rig.resolver.addressesAsked.empty());
    EXPECT_TRUE(rig.resolver.namesAsked.empty());
    EXPECT_EQ(rig.Position("ProxyAddress"), rig.log.size());
    EXPECT_EQ(rig.sockets.connects, 0);
    EXPECT_TRUE(rig.form.statuses.empty());
    EXPECT_TRUE(rig.form.results.empty());
    EXPECT_TRUE(rig.ClosedOnly());
    EXPECT_FALSE(rig.exchange().InProgress());
  }
}

TEST(Command, NoSocketMeansNothingShownAndNothingClosed) {
  Rig rig;
  rig.sockets.failSocket = true;

  EXPECT_EQ(rig.Click(), "");

  EXPECT_EQ(rig.log, std::vector<std::string>{"socket"});
  EXPECT_EQ(rig.form.status, "Zelvane");
  EXPECT_EQ(rig.form.result, "before");
}

TEST(Command, ClickDuringAnExchangeIsIgnored) {
  Rig rig;
  LoopbackPeer peer(Answer(kGoodReply));
  rig.Direct(peer);
  std::vector<std::string> otherLog;
  FakeForm other(otherLog);
  int inside = 0;
  rig.pump.onPass = [&] {
    inside += rig.exchange().InProgress();
    timesync::FetchAndSet(other, rig.exchange());
  };

  EXPECT_EQ(rig.Click(), "");
  peer.Join();

  EXPECT_EQ(inside, rig.pump.passes);
  EXPECT_GE(rig.pump.passes, 2);  // before the send, and after the read
  EXPECT_TRUE(otherLog.empty());
  EXPECT_EQ(rig.sockets.sockets, 1);
  EXPECT_EQ(rig.form.status, kDone);
  EXPECT_TRUE(rig.Released());
  EXPECT_FALSE(rig.exchange().InProgress());
}

TEST(Command, CloseBeforeTheSendEndsAsAnEmptyReplyWithoutWaiting) {
  Rig rig;
  LoopbackPeer peer([](PeerConnection& c) { c.ReadToEnd(); });
  rig.Direct(peer);
  rig.services.timeLimitMs = 3000;  // bounds a wrong wait for a reply
  rig.pump.onPass = [&] { rig.pump.terminated = true; };

  EXPECT_EQ(rig.Click(), "");
  peer.Join();

  EXPECT_TRUE(peer.Received().empty());
  EXPECT_EQ(rig.sockets.sends, 0);
  EXPECT_EQ(rig.sockets.recvs, 0);
  EXPECT_EQ(rig.form.status, kFailed);
  EXPECT_EQ(rig.form.result, "");
  EXPECT_TRUE(rig.Released());
}

TEST(Command, SilentPeerEndsInTheDeadlineErrorAfterTheTimeLimit) {
  Rig rig;
  LoopbackPeer peer([](PeerConnection& c) {
    c.ReadRequest();
    c.ReadToEnd();  // answers nothing until the client gives up
  });
  rig.Direct(peer);
  rig.services.timeLimitMs = 2000;

  const auto start = std::chrono::steady_clock::now();
  const std::string error = rig.Click();
  const auto took = std::chrono::steady_clock::now() - start;
  peer.Join();

  EXPECT_EQ(error, "No complete reply within 2 seconds");
  EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::Failed);
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(5));
  ASSERT_EQ(rig.sockets.receiveTimeouts.size(), 1u);
  EXPECT_LE(rig.sockets.receiveTimeouts[0], 2000u);
  EXPECT_GT(rig.sockets.receiveTimeouts[0], 1500u);
  EXPECT_EQ(rig.form.status, kConnected);
  EXPECT_EQ(rig.form.result, kPleaseWait);
  EXPECT_TRUE(rig.Released());
}

// The good reply with a body of size bytes (padded after its script),
// framed by its Content-Length, so that it is read to its end at any pace.
// Unframed, its end is a read after which nothing waits once the pause is
// over, and the rig's pause does not wait: under Wine on a busy machine the
// peer's next bytes were not there yet after 22 of the 100 reads of 300 KB,
// and the page ended there.
std::string PageOf(std::size_t size) {
  const std::size_t headEnd = kGoodReply.find("\r\n\r\n");
  std::string body = kGoodReply.substr(headEnd + 4);
  body.resize(std::max(size, body.size()), ' ');
  return kGoodReply.substr(0, headEnd) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Milliseconds of the day of a SYSTEMTIME, for same-day arithmetic.
std::int64_t DayMs(const rtl::SystemTime& t) {
  return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * std::int64_t{1000} + t.wMilliseconds;
}

// A world whose clock moves only as the test says: the send call takes
// sendUs before its bytes leave, the request's trip to the server and the
// reply's trip back take oneWay each, and each pause of the receive loop
// takes its 200 ms. The server wrote its count (the good reply's
// 16:00:34.567) as the request arrived, one trip after it left; so the clock
// must be set to that instant plus everything that passed since, whatever
// the size of the page and however long the send call took.
TEST(Command, SetsThePagesInstantAdvancedToTheMomentOfTheSet) {
  const struct {
    const char* name;
    std::size_t bytes;
    std::int64_t oneWayUs;
    std::int64_t sendUs;
    std::int64_t setterUs = 0;  // the clock setter's token calls before the set
  } rows[] = {
      {"1 KB, no delay", 1024, 0, 0},
      {"10 KB, 30 ms each way", 10 * 1024, 30'000, 0},
      {"30 KB, 250 ms each way", 30 * 1024, 250'000, 0},
      {"300 KB, 7 ms each way", 300 * 1024, 7'000, 0},
      // Under Wine the bytes leave at the end of the send call; a call held
      // up on a busy machine is no network delay (counted as one, half of it
      // set the clock 550 ms ahead here).
      {"1 KB, 5 ms each way, the send held up 1.1 s", 1024, 5'000, 1'100'000},
      // The token calls go to Wine's server; on a busy machine they took
      // tens of ms, and a time computed before them set the clock that late.
      {"1 KB, 5 ms each way, the token calls 200 ms", 1024, 5'000, 0, 200'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    const std::int64_t start = 5'000'000'000;
    std::int64_t now = start;
    rig.clock.monotonic = [&] { return now; };
    int recvs = 0;
    rig.sockets.beforeRecv = [&] {
      if (recvs++ == 0) now += 2 * row.oneWayUs;  // there and back
    };
    rig.sockets.onSleep = [&](std::uint32_t ms) { now += std::int64_t{ms} * 1000; };
    rig.sockets.beforeSend = [&] { now += row.sendUs; };
    rig.clock.beforeSet = [&] { now += row.setterUs; };
    LoopbackPeer peer(Answer(PageOf(row.bytes)));
    rig.Direct(peer);

    EXPECT_EQ(rig.Click(), "");
    peer.Join();

    ASSERT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(rig.form.status, kDone);
    // The count was written at start + send + oneWay.
    const std::int64_t sinceWrittenMs =
        (rig.clock.appliedAt[0] - start - row.sendUs - row.oneWayUs) / 1000;
    EXPECT_GE(rig.sockets.sleeps, static_cast<int>(row.bytes / net::kReceiveChunk));
    const rtl::SystemTime& set = rig.applied[0];
    EXPECT_EQ((std::array{set.wYear, set.wMonth, set.wDay}),
              (std::array<std::uint16_t, 3>{2024, 12, 17}));
    EXPECT_EQ(DayMs(set), 16 * 3'600'000 + 34'567 + sinceWrittenMs);

    // The outcome says what a caller without a window reports.
    const auto& outcome = rig.outcome;
    EXPECT_EQ(outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
    EXPECT_EQ(outcome.peer, "127.0.0.1");
    EXPECT_EQ(outcome.oldLocalTime, rig.clock.localNow);
    EXPECT_EQ(outcome.newLocalTime, set);
    EXPECT_EQ(outcome.ChangeMs(), DayMs(set) - DayMs(rig.clock.localNow));
    EXPECT_EQ(outcome.resultText, rig.form.result);
  }
}

// What ends an exchange that would otherwise go on for as long as the peer
// likes, each one's texts and the socket released.
TEST(Command, DeadlineAndSizeCapEndTheExchange) {
  {
    // The reply says how long it is, so the reader waits for the rest
    // however slowly it comes: only the deadline can end it. (Without a
    // length, the reply would end at the first pause the peer's thread
    // overslept on a busy machine.)
    SCOPED_TRACE("a peer that trickles a byte every 150 ms");
    Rig rig;
    rig.services.timeLimitMs = 1000;
    LoopbackPeer peer([](PeerConnection& c) {
      c.ReadRequest();
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
      for (int i = 0; i < 12; ++i) {  // 1.8 s, past the client's deadline
        c.Send("x");
        PeerConnection::Pause(150);
      }
    });
    rig.Direct(peer);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Click(), "No complete reply within 1 seconds");
    const auto took = std::chrono::steady_clock::now() - begin;
    peer.Join();
    // It waited for its deadline, and no read was allowed to wait past it:
    // each read's time-out is what was left (the text above says the
    // deadline, not the peer's end, stopped it).
    EXPECT_GE(took, std::chrono::milliseconds(950));
    ASSERT_FALSE(rig.sockets.receiveTimeouts.empty());
    EXPECT_LE(rig.sockets.receiveTimeouts.front(), 1000u);
    EXPECT_TRUE(
        std::is_sorted(rig.sockets.receiveTimeouts.rbegin(), rig.sockets.receiveTimeouts.rend()));
    EXPECT_GT(rig.sockets.recvs, 2);  // it did trickle
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::Failed);
    EXPECT_EQ(rig.form.status, kConnected);
    EXPECT_EQ(rig.form.result, kPleaseWait);
    EXPECT_TRUE(rig.applied.empty());
    EXPECT_TRUE(rig.Released());
  }
  {
    // The pause ends as soon as the peer has sent more (it never waits
    // longer than the real one), so the loop reads as fast as the peer sends
    // and always finds more waiting, as a reader pausing 200 ms would.
    SCOPED_TRACE("a peer that streams without end");
    Rig rig;
    rig.sockets.onSleep = [&rig](std::uint32_t milliseconds) {
      net::SocketApi& real = net::PlatformSocketApi();
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      std::uint32_t waiting = 0;
      while (real.IoctlFionread(rig.sockets.created.back(), waiting) == 0 && waiting == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    LoopbackPeer peer([](PeerConnection& c) {
      c.ReadRequest();
      const std::string chunk(65536, 'x');
      for (int i = 0; i < 1000 && c.Open(); ++i) c.Send(chunk);  // 64 MB at most
    });
    rig.Direct(peer);
    EXPECT_EQ(rig.Click(), "The reply is longer than 1048576 bytes");
    peer.Join();
    // It read past the cap by less than one read, however short the reads.
    EXPECT_GT(rig.sockets.receivedBytes, 1048576);
    EXPECT_LE(rig.sockets.receivedBytes, 1048576 + net::kReceiveChunk);
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::Failed);
    EXPECT_EQ(rig.form.status, kConnected);
    EXPECT_TRUE(rig.Released());
  }
  {
    // The listener never accepts and its queue is full: the system would
    // retry the connection for minutes.
    SCOPED_TRACE("a connection that is never made");
    std::uint16_t port = 0;
    const testnet::RawSocket listener = testnet::ListenOnLoopback(port);
    ASSERT_NE(listener, testnet::kNoSocket);
    std::vector<net::SocketHandle> queued;
    net::SocketApi& real = net::PlatformSocketApi();
    for (int i = 0; i < 8; ++i) {
      const net::SocketHandle s = real.Socket(net::kAfInet, net::kSockStream, 0);
      net::SockAddrIn a;
      a.sin_family = net::kAfInet;
      a.sin_port = real.Htons(port);
      a.sin_addr = testnet::Loopback();
      real.ConnectWithin(s, a, sizeof a, 200);
      queued.push_back(s);
    }
    Rig rig;
    rig.services.timeLimitMs = 1000;
    rig.form.useProxy = true;
    rig.form.address = "127.0.0.1";
    rig.form.port = std::to_string(port);
    rig.resolver.names[testnet::Loopback()] = "localhost";
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Click(), "");
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::NoConnection);
    EXPECT_EQ(rig.form.statuses, std::vector<std::string>{kNoConnection});
    // It waited for its deadline and gave the connect no more than that; the
    // system's own retries would go on for minutes.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    ASSERT_EQ(rig.sockets.connectTimeouts.size(), 1u);
    EXPECT_LE(rig.sockets.connectTimeouts.front(), 1000u);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(rig.ClosedOnly());
    for (net::SocketHandle s : queued) real.CloseSocket(s);
    testnet::CloseRaw(listener);
  }
}

std::string AbsoluteRequest(const std::string& host) {
  return "GET http://" + host +
         "/time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
         "Host: " +
         host +
         "\r\n"
         "Connection: close\r\n"
         "\r\n";
}

// A forward proxy refuses the origin form with an error page and wants the
// absolute URI: the request goes once more in that form, on a new connection.
TEST(Command, ProxyErrorStatusGetsTheRequestOnceMoreInAbsoluteForm) {
  const std::string refused = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  const struct {
    const char* name;
    std::string first;
    bool proxy;
    bool retried;
  } rows[] = {
      {"400 from a proxy", refused, true, true},
      {"403 from a proxy", "HTTP/1.0 403 Forbidden\r\n\r\n", true, true},
      {"502 from a proxy", "HTTP/1.1 502 Bad Gateway\r\n\r\nparseFloat(1))", true, true},
      {"200 without a time", "HTTP/1.1 200 OK\r\n\r\nno time", true, false},
      {"302 from a proxy", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n", true, false},
      {"no status line", "400 Bad Request\r\n\r\n", true, false},
      {"400 from the server itself", refused, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    LoopbackPeer peer({Answer(row.first), Answer(kGoodReply)});
    if (row.proxy) {
      rig.Proxy(peer);
    } else {
      rig.Direct(peer);
    }
    EXPECT_EQ(rig.Click(), "");
    peer.Join();

    ASSERT_EQ(peer.ReceivedOnEach().size(), row.retried ? 2u : 1u);
    EXPECT_EQ(peer.ReceivedOnEach()[0], ExpectedRequest());
    EXPECT_EQ(rig.sockets.created.size(), row.retried ? 2u : 1u);
    EXPECT_EQ(rig.sockets.shutDown, rig.sockets.created);
    EXPECT_EQ(rig.sockets.closed, rig.sockets.created);
    if (row.retried) {
      EXPECT_EQ(peer.ReceivedOnEach()[1], AbsoluteRequest(kHost));
      EXPECT_EQ(rig.form.status, kDone);
      EXPECT_EQ(rig.applied.size(), 1u);
      // The first connection is gone before the second is made.
      EXPECT_LT(rig.Position("close"), rig.LastPosition("socket"));
    } else {
      EXPECT_EQ(rig.form.status, kFailed);
    }
  }
}

TEST(Command, ProxyFieldTakesAHostName) {
  {
    SCOPED_TRACE("a name that resolves: its first address");
    Rig rig;
    LoopbackPeer peer(Answer(kGoodReply));
    rig.Proxy(peer);
    rig.form.address = "proxy.corp.example";
    rig.resolver.hosts["proxy.corp.example"] = {testnet::Loopback(), 0x0403020A};
    EXPECT_EQ(rig.Click(), "");
    peer.Join();
    EXPECT_EQ(rig.resolver.namesAsked, std::vector<std::string>{"proxy.corp.example"});
    EXPECT_TRUE(rig.resolver.addressesAsked.empty());
    EXPECT_EQ(rig.form.statuses, (std::vector<std::string>{kConnected, kDone}));
    EXPECT_EQ(peer.Received(), ExpectedRequest());
  }
  const struct {
    const char* name;
    std::string text;
    bool lookedUpByName;
  } failing[] = {
      {"a name that does not resolve", "proxy.corp.example", true},
      {"a name longer than 255 characters", std::string(256, 'p'), false},
      {"the empty text: no name lookup of the empty name", "", false},
  };
  for (const auto& row : failing) {
    SCOPED_TRACE(row.name);
    Rig rig;
    LoopbackPeer listener([](PeerConnection&) {});
    rig.Proxy(listener);
    rig.form.address = row.text;
    EXPECT_EQ(rig.Click(), "");
    listener.Join();
    EXPECT_FALSE(listener.Accepted());
    EXPECT_EQ(rig.resolver.namesAsked.size(), row.lookedUpByName ? 1u : 0u);
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::NoConnection);
    EXPECT_EQ(rig.form.statuses, std::vector<std::string>{kNoConnection});
  }
}

TEST(Command, TimeServerHostFromTheRegistryReplacesTheBuiltInName) {
  {
    SCOPED_TRACE("direct: looked up and named in the Host line");
    Rig rig;
    LoopbackPeer peer(Answer(kGoodReply));
    rig.Direct(peer);
    rig.form.timeServerHost = "time.corp.example";
    rig.resolver.hosts["time.corp.example"] = {testnet::Loopback()};
    EXPECT_EQ(rig.Click(), "");
    peer.Join();
    EXPECT_EQ(rig.resolver.namesAsked, std::vector<std::string>{"time.corp.example"});
    EXPECT_EQ(peer.Received(), ExpectedRequest("time.corp.example"));
    EXPECT_EQ(rig.form.status, kDone);
  }
  {
    SCOPED_TRACE("through a forward proxy: the absolute URI names it too");
    Rig rig;
    LoopbackPeer peer({Answer("HTTP/1.1 400 Bad Request\r\n\r\n"), Answer(kGoodReply)});
    rig.Proxy(peer);
    rig.form.timeServerHost = "time.corp.example";
    EXPECT_EQ(rig.Click(), "");
    peer.Join();
    EXPECT_TRUE(rig.resolver.namesAsked.empty());
    ASSERT_EQ(peer.ReceivedOnEach().size(), 2u);
    EXPECT_EQ(peer.ReceivedOnEach()[1], AbsoluteRequest("time.corp.example"));
  }
}

// Signed time. The check behind the seam is a fake that records what it is
// asked and answers as told: this is the exchange's part (the nonce in each
// request, the bytes handed to the check, what each answer comes to). The
// check itself is tested against the time server's own signatures
// (SignedTimeTest), CryptoAPI under Wine, and the whole end to end.
class FakeSignatures final : public timesync::SignatureApi {
 public:
  bool accept = true;
  unsigned char next = 0;
  std::vector<std::string> messages;  // the bytes each check was for

  bool GenRandom(unsigned char* out, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(next * 31 + i);
    ++next;
    return true;
  }
  bool VerifyRsaSha256(std::string_view blob, std::string_view message,
                       std::string_view signature) override {
    messages.emplace_back(message);
    EXPECT_EQ(blob.size(), 20u + 256u);
    EXPECT_EQ(signature, std::string(256, '\x11'));
    return accept;
  }
};

// A TimeServerKey text of the right form: a 2048-bit PUBLICKEYBLOB.
std::string KeyText() {
  std::string blob("\x06\x02\0\0\0\xa4\0\0RSA1\0\x08\0\0\x01\0\x01\0", 20);
  blob += std::string(255, '\x5a') + '\xc1';
  return rtl::Base64Encode(blob);
}

std::string SignedReply(const std::string& uncertainty = "100") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
         "<script>var now = new Date(parseFloat(1734451234567));\n"
         "var nowSigned = {uncertainty: " +
         uncertainty + ", signature: \"" + rtl::Base64Encode(std::string(256, '\x11')) +
         "\"};\n</script>";
}

// The nonce of a request as sent, "" when it has none of the expected form.
std::string NonceOf(const std::string& request) {
  const std::string before = "?tz=europe_bucharest&nonce=";
  const std::size_t at = request.find(before);
  if (at == std::string::npos) return "";
  const std::string nonce = request.substr(at + before.size(), 32);
  return request.compare(at + before.size() + 32, 10, " HTTP/1.1\r") == 0 ? nonce : "";
}

const std::string kNotSigned = rtl::Utf8(u8"Страница не подписана заданным сервером времени");
const std::string kTooSlow = rtl::Utf8(u8"Подписанный ответ шёл дольше 5 секунд: время не принято");

TEST(Command, WithAKeyOnlyAPageSignedForThisRequestSetsTheClock) {
  using Result = timesync::ExchangeOutcome::Result;
  const std::string dateOnly =
      "HTTP/1.1 200 OK\r\nDate: Tue, 17 Dec 2024 16:00:34 GMT\r\n\r\nno count";
  const struct {
    const char* name;
    std::string reply;
    const char* uncertainty;  // the page's; nullptr: the check is never asked
    bool accept;
    Result result;
    const std::string* resultLine;  // nullptr: the time's text
  } rows[] = {
      {"signed, the check passes", SignedReply("100"), "100", true, Result::ClockSet, nullptr},
      {"signed, the check fails", SignedReply("100"), "100", false, Result::NotSigned, &kNotSigned},
      {"no signature line", kGoodReply, nullptr, true, Result::NotSigned, &kNotSigned},
      {"a Date header and no count", dateOnly, nullptr, true, Result::NotSigned, &kNotSigned},
      {"the server as unsure as the bound", SignedReply("5000"), "5000", true, Result::ClockSet,
       nullptr},
      {"the server less sure than the bound", SignedReply("5001"), "5001", true, Result::TooSlow,
       &kTooSlow},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    FakeSignatures signatures;
    signatures.accept = row.accept;
    rig.services.signatures = &signatures;
    rig.form.timeServerKey = KeyText();
    LoopbackPeer peer(Answer(row.reply));
    rig.Proxy(peer);
    EXPECT_EQ(rig.Click(), "");
    peer.Join();

    const std::string nonce = NonceOf(peer.Received());
    ASSERT_EQ(nonce.size(), 32u) << peer.Received();
    std::string request = ExpectedRequest();
    request.insert(request.find(" HTTP/1.1"), "&nonce=" + nonce);
    EXPECT_EQ(peer.Received(), request);
    // The check was for this request's nonce and the page's texts, as sent;
    // an unsigned page never reaches it.
    if (row.uncertainty) {
      EXPECT_EQ(signatures.messages, std::vector<std::string>{facts::SignedTimeMessage(
                                         nonce, "1734451234567", row.uncertainty)});
    } else {
      EXPECT_TRUE(signatures.messages.empty());
    }
    EXPECT_EQ(rig.outcome.result, row.result);
    EXPECT_EQ(rig.applied.size(), row.result == Result::ClockSet ? 1u : 0u);
    EXPECT_EQ(rig.form.status, row.result == Result::ClockSet ? kDone : kFailed);
    if (row.resultLine) {
      EXPECT_EQ(rig.form.result, *row.resultLine);
    }
    EXPECT_TRUE(rig.Released());
  }
}

TEST(Command, ASignedReplyTakingMoreThanFiveSecondsIsRefused) {
  using Result = timesync::ExchangeOutcome::Result;
  for (const auto& [tookUs, result] :
       {std::pair{std::int64_t{4'990'000}, Result::ClockSet}, {5'010'000, Result::TooSlow}}) {
    SCOPED_TRACE(tookUs);
    Rig rig;
    FakeSignatures signatures;
    rig.services.signatures = &signatures;
    rig.form.timeServerKey = KeyText();
    // The reply's reading takes that long from the request: the clock moves
    // on at the pass after the read.
    std::int64_t now = 1'000'000;
    rig.clock.monotonic = [&now] { return now; };
    rig.pump.onPass = [&now, tookUs = tookUs] { now += tookUs; };
    LoopbackPeer peer(Answer(SignedReply()));
    rig.Proxy(peer);
    EXPECT_EQ(rig.Click(), "");
    peer.Join();
    EXPECT_EQ(rig.outcome.result, result);
    EXPECT_EQ(rig.applied.size(), result == Result::ClockSet ? 1u : 0u);
  }
}

TEST(Command, ARetryThroughAProxyHasANonceOfItsOwn) {
  Rig rig;
  FakeSignatures signatures;
  rig.services.signatures = &signatures;
  rig.form.timeServerKey = KeyText();
  LoopbackPeer peer({Answer("HTTP/1.1 400 Bad Request\r\n\r\n"), Answer(SignedReply())});
  rig.Proxy(peer);
  EXPECT_EQ(rig.Click(), "");
  peer.Join();
  ASSERT_EQ(peer.ReceivedOnEach().size(), 2u);
  const std::string first = NonceOf(peer.ReceivedOnEach()[0]);
  const std::string second = NonceOf(peer.ReceivedOnEach()[1]);
  ASSERT_EQ(second.size(), 32u);
  EXPECT_NE(first, second);
  EXPECT_EQ(signatures.messages,
            std::vector<std::string>{facts::SignedTimeMessage(second, "1734451234567", "100")});
  EXPECT_EQ(rig.form.status, kDone);
}

TEST(Command, AKeyTextThatIsNoKeyIsASettingsErrorBeforeAnyTraffic) {
  // "" is what the form gives for a value that can't be read.
  for (const std::string text : {"not a key", "", "AAAA"}) {
    SCOPED_TRACE(text);
    Rig rig;
    FakeSignatures signatures;
    rig.services.signatures = &signatures;
    rig.form.timeServerKey = text;
    LoopbackPeer listener([](PeerConnection&) {});
    rig.Proxy(listener);
    EXPECT_EQ(rig.Click(),
              rtl::Utf8(u8"Значение TimeServerKey не является ключом сервера времени").str());
    listener.Join();
    EXPECT_FALSE(listener.Accepted());
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::BadKey);
    EXPECT_TRUE(rig.form.statuses.empty());
    EXPECT_TRUE(rig.applied.empty());
  }
}

#ifdef _WIN32
// The real clock setter: Wine sets only a time within half a second of now,
// so the peer sends the current instant for the prefix's zone, UTC.
TEST(Command, GoodReplySetsTheRealClock) {
  Rig rig;
  LoopbackPeer peer([](PeerConnection& c) {
    c.ReadRequest();
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    c.Send("HTTP/1.1 200 OK\r\n\r\nparseFloat(" + std::to_string(now.count()) + "))");
    c.ShutdownWrite();
    c.ReadToEnd();
  });
  rig.Direct(peer);
  testnet::ScriptedPump pump;
  rig.services.clock = timesync::PlatformFetchServices(pump).clock;

  EXPECT_EQ(rig.Click(), "");
  peer.Join();

  EXPECT_EQ(rig.form.status, kDone);
  ASSERT_EQ(rig.form.results.size(), 2u);
  EXPECT_NE(rig.form.result, kPleaseWait);
  EXPECT_TRUE(rig.Released());
}
#endif

// --- A proxy that asks who the user is.

// Credentials as the tests give them; what was asked and confirmed is kept.
class TestCredentials final : public net::ProxyCredentials {
 public:
  std::optional<net::ProxyLogin> stored;
  std::optional<net::ProxyLogin> typed;
  std::function<void()> onAsk;
  int asked = 0;
  std::vector<bool> confirmed;
  std::optional<net::ProxyLogin> Stored() override { return stored; }
  std::optional<net::ProxyLogin> Ask() override {
    ++asked;
    if (onAsk) onAsk();
    return typed;
  }
  void Confirm(bool accepted) override { confirmed.push_back(accepted); }
};

// A reply of the proxy's: 407 with the challenges, a body framed by its
// length, and the connection kept or closed.
std::string ProxyRefusal(const std::string& challenges, bool close) {
  const std::string body = "<html>Cache Access Denied.</html>";
  return "HTTP/1.1 407 Proxy Authentication Required\r\n" + challenges +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

std::string FramedGoodReply() {
  const std::string body = "<script>var now = new Date(parseFloat(1734451234567));</script>";
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The credentials the exchange is given, for the fields' address and port.
struct CredentialsFor {
  std::shared_ptr<TestCredentials> credentials = std::make_shared<TestCredentials>();
  std::vector<std::string> targets;
  void Into(timesync::FetchServices& services) {
    services.proxyCredentials = [this](const std::string& address, const std::string& port) {
      targets.push_back(address + ":" + port);
      auto shared = credentials;
      struct Forward final : net::ProxyCredentials {
        std::shared_ptr<TestCredentials> to;
        std::optional<net::ProxyLogin> Stored() override { return to->Stored(); }
        std::optional<net::ProxyLogin> Ask() override { return to->Ask(); }
        void Confirm(bool accepted) override { to->Confirm(accepted); }
      };
      auto forward = std::make_unique<Forward>();
      forward->to = shared;
      return std::unique_ptr<net::ProxyCredentials>(std::move(forward));
    };
  }
};

TEST(CommandProxyAuth, BasicWithTheStoredCredentialOnANewConnection) {
  Rig rig;
  CredentialsFor given;
  given.credentials->stored = net::ProxyLogin{"alice", "s3cret"};
  given.Into(rig.services);
  // The first request said "close": the proxy closes, the answer goes on a
  // new connection, kept alive.
  LoopbackPeer peer(std::vector<LoopbackPeer::Script>{
      Answer(ProxyRefusal("Proxy-Authenticate: Basic realm=\"squid\"\r\n", true)),
      Answer(FramedGoodReply())});
  rig.Proxy(peer);
  EXPECT_EQ(rig.Click(), "");
  peer.Join();
  EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
  ASSERT_EQ(peer.ReceivedOnEach().size(), 2u);
  EXPECT_EQ(peer.ReceivedOnEach()[0], ExpectedRequest());
  EXPECT_EQ(peer.ReceivedOnEach()[1],
            "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
            "Host: " +
                kHost +
                "\r\n"
                "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
                "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(given.targets, std::vector<std::string>{"127.0.0.1:" + rig.form.port});
  EXPECT_EQ(given.credentials->asked, 0);
  EXPECT_EQ(rig.form.status, kDone);
}

// NTLM's three legs: the negotiation and the answer to the challenge on the
// one connection the proxy keeps, the page on it too.
TEST(CommandProxyAuth, NtlmHandshakeOnOneKeptConnection) {
  Rig rig;
  testnet::ScriptedSspi sspi;
  rig.services.sspi = &sspi;
  LoopbackPeer peer(std::vector<LoopbackPeer::Script>{
      Answer(ProxyRefusal("Proxy-Authenticate: NTLM\r\n", true)), [](PeerConnection& c) {
        c.ReadRequest(1);
        c.Send(ProxyRefusal("Proxy-Authenticate: NTLM " + rtl::Base64Encode("challenge") + "\r\n",
                            false));
        c.ReadRequest(2);
        c.Send(FramedGoodReply());
        c.ShutdownWrite();
        c.ReadToEnd();
      }});
  rig.Proxy(peer);
  EXPECT_EQ(rig.Click(), "");
  peer.Join();
  EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
  ASSERT_EQ(peer.ReceivedOnEach().size(), 2u);
  const std::string& legs = peer.ReceivedOnEach()[1];
  EXPECT_NE(legs.find("Proxy-Authorization: NTLM " + rtl::Base64Encode("negotiate") + "\r\n"),
            std::string::npos)
      << legs;
  EXPECT_NE(
      legs.find("Proxy-Authorization: NTLM " + rtl::Base64Encode("response to challenge") + "\r\n"),
      std::string::npos)
      << legs;
  // Single sign-on: the logged-on user, the proxy's name in the target.
  EXPECT_EQ(sspi.calls.front(), "Acquire NTLM (logon)");
  EXPECT_EQ(sspi.calls[1], "Init HTTP/127.0.0.1 []");
  EXPECT_TRUE(sspi.open.empty());
}

// A proxy refusing everything: each credential once, the window's texts, no
// more connections than tries.
TEST(CommandProxyAuth, RefusedEverythingShowsThatTheProxyWantsALogin) {
  Rig rig;
  CredentialsFor given;
  given.credentials->stored = net::ProxyLogin{"alice", "wrong"};
  given.credentials->typed = net::ProxyLogin{"alice", "also wrong"};
  given.Into(rig.services);
  const std::string refusal = ProxyRefusal("Proxy-Authenticate: Basic realm=\"x\"\r\n", true);
  LoopbackPeer peer(
      std::vector<LoopbackPeer::Script>{Answer(refusal), Answer(refusal), Answer(refusal)});
  rig.Proxy(peer);
  EXPECT_EQ(rig.Click(), "");
  peer.Join();
  EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ProxyRefused);
  EXPECT_EQ(rig.outcome.proxyEnding, net::ProxyAuthenticator::End::Refused);
  EXPECT_EQ(peer.ReceivedOnEach().size(), 3u);
  EXPECT_EQ(given.credentials->asked, 1);
  EXPECT_EQ(given.credentials->confirmed, std::vector<bool>{false});
  EXPECT_EQ(rig.form.status, kFailed);
  EXPECT_EQ(rig.form.result, rtl::Utf8(u8"Прокси-сервер требует имя пользователя и пароль").str());
  EXPECT_TRUE(rig.applied.empty());
  // Neither password shows anywhere the window writes.
  for (const std::string& text : rig.form.statuses)
    EXPECT_EQ(text.find("wrong"), std::string::npos);
  for (const std::string& text : rig.form.results) EXPECT_EQ(text.find("wrong"), std::string::npos);
}

// The time set is advanced by half the round trip of the request that
// brought the page, not of the handshake before it, and the user's time in
// the credential dialog does not count against the deadline.
TEST(CommandProxyAuth, OnlyThePagesRoundTripCountsAndThePromptIsNotTheExchangesTime) {
  Rig rig;
  std::int64_t skipped = 0;  // what the dialog's wait adds to the monotonic clock
  rig.clock.monotonic = [&skipped] { return TestClock::Steady() + skipped; };
  rig.services.timeLimitMs = 5000;
  CredentialsFor given;
  given.credentials->typed = net::ProxyLogin{"alice", "s3cret"};
  given.credentials->onAsk = [&skipped] { skipped += 60'000'000; };
  given.Into(rig.services);
  LoopbackPeer peer(std::vector<LoopbackPeer::Script>{
      [](PeerConnection& c) {
        c.ReadRequest();
        PeerConnection::Pause(1500);  // a slow first leg
        c.Send(ProxyRefusal("Proxy-Authenticate: Basic realm=\"x\"\r\n", true));
        c.ShutdownWrite();
        c.ReadToEnd();
      },
      Answer(FramedGoodReply())});
  rig.Proxy(peer);
  EXPECT_EQ(rig.Click(), "");
  peer.Join();
  ASSERT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
  ASSERT_EQ(rig.applied.size(), 1u);
  // 16:00:34.567 plus well under the 750 ms half of the slow leg.
  const rtl::SystemTime& set = rig.applied[0];
  EXPECT_EQ(set.wSecond, 34);
  EXPECT_LT(set.wMilliseconds, 567 + 400);
  EXPECT_EQ(given.credentials->confirmed, std::vector<bool>{true});
}

}  // namespace

namespace {

// A proxy that takes the credential and then refuses the origin form (as
// squid's forward port does) gets the absolute form on a new connection
// with the same credential: Basic's line again, NTLM's handshake again,
// nothing asked.
TEST(CommandProxyAuth, TheRetryInAbsoluteFormGoesWithTheCredentialThatWorked) {
  const std::string badRequest =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string negotiate =
      "Proxy-Authorization: NTLM " + rtl::Base64Encode("negotiate") + "\r\n";
  const std::string response =
      "Proxy-Authorization: NTLM " + rtl::Base64Encode("response to challenge") + "\r\n";
  // The handshake on one connection, then its last reply.
  const auto ntlm = [](std::string reply) {
    return [reply](PeerConnection& c) {
      c.ReadRequest(1);
      c.Send(ProxyRefusal("Proxy-Authenticate: NTLM " + rtl::Base64Encode("challenge") + "\r\n",
                          false));
      c.ReadRequest(2);
      c.Send(reply);
      c.ShutdownWrite();
      c.ReadToEnd();
    };
  };
  for (const bool basic : {true, false}) {
    SCOPED_TRACE(basic ? "basic" : "ntlm");
    Rig rig;
    testnet::ScriptedSspi sspi;
    rig.services.sspi = &sspi;
    CredentialsFor given;
    given.credentials->stored = net::ProxyLogin{"alice", "s3cret"};
    given.Into(rig.services);
    std::vector<LoopbackPeer::Script> scripts;
    if (basic) {
      scripts = {Answer(ProxyRefusal("Proxy-Authenticate: Basic realm=\"squid\"\r\n", true)),
                 Answer(badRequest), Answer(FramedGoodReply())};
    } else {
      scripts = {Answer(ProxyRefusal("Proxy-Authenticate: NTLM\r\n", true)), ntlm(badRequest),
                 ntlm(FramedGoodReply())};
    }
    LoopbackPeer peer(scripts);
    rig.Proxy(peer);
    EXPECT_EQ(rig.Click(), "");
    peer.Join();
    EXPECT_EQ(rig.outcome.result, timesync::ExchangeOutcome::Result::ClockSet);
    ASSERT_EQ(peer.ReceivedOnEach().size(), 3u);
    const std::string& retry = peer.ReceivedOnEach()[2];
    EXPECT_EQ(retry.rfind("GET http://" + kHost + "/time/", 0), 0u) << retry;
    if (basic) {
      EXPECT_NE(retry.find("Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"), std::string::npos)
          << retry;
    } else {
      EXPECT_NE(retry.find(negotiate), std::string::npos) << retry;
      EXPECT_NE(retry.find(response), std::string::npos) << retry;
      EXPECT_NE(retry.find("\r\nGET http://" + kHost + "/time/"), std::string::npos) << retry;
    }
    EXPECT_EQ(given.credentials->asked, 0);
    EXPECT_EQ(rig.form.status, kDone);
    EXPECT_TRUE(sspi.open.empty());
  }
}

}  // namespace

/*
 * Drives a whole unattended sync, from the stored settings to the outcome reported, with only the
 * edges of the machine replaced. Text put in the fake registry decides the route and the zone, the
 * run talks over real sockets to a scripted peer on the loopback address, and the new time ends in
 * a recording clock. Tests with a peer create it before the run, because its port goes into the
 * settings, and join it after the run, before looking at what arrived. Beside the outcome they
 * check what must not have happened: no clock set, no connection made, no socket left open, no
 * secret written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeRegistry.h"
#include "FakeWinSock.h"
#include "NetTestSupport.h"
#include "SyncTesting.h"
#include "rtl/Base64.h"
#include "rtl/Unicode.h"
#include "settings/CredentialStore.h"
#include "settings/RegistryApi.h"
#include "sync/ClockSetter.h"
#include "sync/SignatureApi.h"
#include "unattended/ProxyLogins.h"
#include "unattended/SyncOutcome.h"
#include "unattended/UnattendedSync.h"

namespace {

using testnet::Answer;
using testnet::LoopbackPeer;
using testnet::PeerConnection;
using unattended::SyncOutcome;
using Kind = unattended::SyncOutcome::Kind;

const std::string kOptions = "SOFTWARE\\Zelvane\\Options";

// 2024-12-17 16:00:34.567 UTC; with "GMT+0" the clock is set to that.
const rtl::SystemTime kPageTime{2024, 12, 2, 17, 16, 0, 34, 567};

// The stored settings in a fake registry, real sockets to a scripted peer,
// and the clock setter standing in for SetLocalTime: every time it is handed
// is recorded.
struct Rig {
  // Declared ahead of winsock and sockets, which are handed it as they are constructed. Both write
  // here, so the order of entries shows whether network start and clean-up enclose the socket
  // calls.
  std::vector<std::string> log;
  settings_test::FakeRegistry registry;
  testnet::FakeWinSock winsock{log};
  testnet::RecordingSockets sockets{net::PlatformSocketApi(), &log};
  testnet::FakeResolver resolver;
  testnet::ScriptedPump pump;
  synctest::TestClock clock;
  // A second name for the clock's own record, so it must come after clock in the declaration
  // order.
  std::vector<rtl::SystemTime>& setTimes = clock.applied;
  timesync::FetchServices services;
  settings::SettingsDefaults defaults;  // what the Windows zone gives a first start

  // services holds pointers to this object's members and setTimes refers into clock, so a Rig has
  // to stay where it was built: a copy would still work on the first one's sockets and clock.
  Rig() {
    // 567 ms before the page's instant; a refusal is the one an
    // account without the right meets.
    clock.localNow = {2024, 12, 2, 17, 16, 0, 34, 0};
    clock.refusal = 1314;
    services.sockets = &sockets;
    services.resolver = &resolver;
    services.pump = &pump;
    services.clock = &clock;
    resolver.names[testnet::Loopback()] = "localhost";
  }
  // The text gets a closing null before it is turned into UTF-16, the form in which a registry
  // string is normally stored. Storing a name again replaces the earlier text, which lets a test
  // spoil one value after ProxyTo.
  void Store(const std::string& name, const std::string& text) {
    registry.Put(kOptions, name, settings::kRegSz, settings_test::Utf16Data(text + '\0'));
  }
  // The zone is stored as an index, not as hours: 12 is GMT+0 and 14 is GMT+2. With 12 the page's
  // UTC time reaches the clock unchanged, so tests can compare it with kPageTime.
  void ProxyTo(std::uint16_t port) {
    Store("UseProxy", "1");
    Store("Proxy", "127.0.0.1");
    Store("Port", std::to_string(port));
    Store("GMT+", "12");
  }
  // The bound is in seconds: 54000 is 15 hours, and 0 switches the bound off.
  SyncOutcome Run(std::int64_t maxChangeSeconds = 54000) {
    return unattended::RunUnattendedSync(registry, winsock, services, defaults, maxChangeSeconds);
  }
  // The size is checked first because front() and back() are undefined on an empty vector. As the
  // sockets write to the same log, a socket call before the start or after the clean-up makes this
  // false too.
  bool WinSockBalanced() const {
    return log.size() >= 2 && log.front() == "WSAStartup 0101" && log.back() == "WSACleanup";
  }
};

TEST(UnattendedSync, GoodReplySetsTheClockAndGivesPeerTimesAndChange) {
  Rig rig;
  LoopbackPeer peer(Answer(synctest::kGoodReply));
  rig.ProxyTo(peer.Port());
  const SyncOutcome outcome = rig.Run();
  peer.Join();
  EXPECT_EQ(outcome.kind, Kind::Set);
  EXPECT_EQ(outcome.peer, "127.0.0.1");
  EXPECT_EQ(rig.setTimes, std::vector<rtl::SystemTime>{kPageTime});
  EXPECT_EQ(outcome.oldTime, rig.clock.localNow);
  EXPECT_EQ(outcome.newTime, kPageTime);
  // 34.567 s on the page less 34.000 s on the local clock.
  EXPECT_EQ(outcome.changeMs, 567);
  // One reading serves both the old time and the change, so the two figures in the outcome can't
  // disagree.
  EXPECT_EQ(rig.clock.reads, 1);
  // rfind with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(peer.Received().rfind("GET /time/scripts/clock-8/runner.php", 0), 0u);
  EXPECT_TRUE(rig.WinSockBalanced());
}

// With no zone and no summer box stored, /sync takes the ones the window's
// first start shows (from the Windows zone), not GMT+0: on such a PC the
// clock would otherwise be set to UTC.
TEST(UnattendedSync, NothingStoredForTheZoneTakesTheWindowsZone) {
  Rig rig;
  LoopbackPeer peer(Answer(synctest::kGoodReply));
  // The proxy values are stored one by one because ProxyTo would also store a zone, and the
  // defaults would then not be put to the test.
  rig.Store("UseProxy", "1");
  rig.Store("Proxy", "127.0.0.1");
  rig.Store("Port", std::to_string(peer.Port()));
  rig.defaults = {true, 14, {}};  // GMT+2, in daylight time now
  const SyncOutcome outcome = rig.Run();
  peer.Join();
  EXPECT_EQ(outcome.kind, Kind::Set);
  // 16:00:34.567 UTC, three hours on.
  EXPECT_EQ(rig.setTimes, (std::vector<rtl::SystemTime>{{2024, 12, 2, 17, 19, 0, 34, 567}}));

  // A stored zone and summer box still win over the defaults.
  Rig stored;
  LoopbackPeer again(Answer(synctest::kGoodReply));
  stored.ProxyTo(again.Port());
  // A stored "0" is a choice, unlike a missing value. The result below is the plain UTC time, so
  // neither the default's two hours nor its summer hour was added.
  stored.Store("SummerTime", "0");
  stored.defaults = {true, 14, {}};
  EXPECT_EQ(stored.Run().kind, Kind::Set);
  again.Join();
  EXPECT_EQ(stored.setTimes, std::vector<rtl::SystemTime>{kPageTime});
}

// With no proxy setting stored, /sync goes through the proxy of the
// Internet settings, as the window's first start would show it.
TEST(UnattendedSync, NothingStoredForTheProxyTakesTheInternetSettings) {
  Rig rig;
  LoopbackPeer peer(Answer(synctest::kGoodReply));
  rig.Store("GMT+", "12");
  // The lambda refers to the local peer, which must therefore outlive the run.
  rig.defaults.internetProxy = [&] {
    return settings::ProxyChoice{{"127.0.0.1", std::to_string(peer.Port())}, true};
  };
  const SyncOutcome outcome = rig.Run();
  peer.Join();
  EXPECT_EQ(outcome.kind, Kind::Set);
  EXPECT_EQ(outcome.peer, "127.0.0.1");
  EXPECT_TRUE(peer.Accepted());
}

// A credential store for /sync: what it holds and how often it is read.
class StoreOfOne final : public settings::CredentialApi {
 public:
  std::optional<Stored> held;
  std::vector<std::u16string> read;
  int writes = 0;
  // Gives the held credential for whatever target is asked, so a wrong target would go unnoticed
  // here; the test compares the recorded targets instead.
  std::optional<Stored> Read(const std::u16string& target) override {
    read.push_back(target);
    return held;
  }
  bool Write(const std::u16string&, const Stored& credential) override {
    held = credential;
    ++writes;
    return true;
  }
};

// A proxy refusing the stored credential: exit code 4, a few refused
// requests, no prompt, and the password nowhere but the store: not in the
// line (console and event), not in the registry.
TEST(UnattendedSync, ProxyRefusingTheStoredCredentialEndsWithCodeFour) {
  // The connection closes after each refusal, so a further try needs a new connection, and
  // counting connections counts tries.
  const std::string refusal =
      "HTTP/1.1 407 Proxy Authentication Required\r\n"
      "Proxy-Authenticate: Basic realm=\"squid\"\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n";
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "a wrong credential stored" : "none stored");
    Rig rig;
    StoreOfOne store;
    if (stored) {
      ASSERT_TRUE(settings::WriteCredential(store, u"seeded", {"alice", "n0t-s3cret"}));
      // Seeding went through Write and was counted; from here on the count covers the run alone.
      store.writes = 0;
    }
    // One refusal more than the two requests expected at most, so that a try too many shows up in
    // the count below.
    LoopbackPeer peer(
        std::vector<LoopbackPeer::Script>{Answer(refusal), Answer(refusal), Answer(refusal)});
    rig.ProxyTo(peer.Port());
    rig.services.proxyCredentials = [&store](const std::string& address, const std::string& port) {
      return std::make_unique<unattended::ProxyLogins>(
          store, nullptr, settings::CredentialTarget(address, port), "");
    };
    const SyncOutcome outcome = rig.Run();
    peer.Join();
    EXPECT_EQ(outcome.kind, Kind::ProxyRefused);
    EXPECT_EQ(unattended::ExitCode(outcome.kind), 4);
    // Exactly one read, under a target made of address and port, also when the store holds
    // nothing.
    EXPECT_EQ(store.read,
              std::vector<std::u16string>{u"Zelvane/127.0.0.1:" +
                                          rtl::Utf8ToUtf16(std::to_string(peer.Port()))});
    EXPECT_EQ(store.writes, 0);
    // The first request, and the stored credential's one try.
    EXPECT_EQ(peer.ReceivedOnEach().size(), stored ? 2u : 1u);
    const std::string line = unattended::OutcomeLine(outcome);
    EXPECT_NE(line.find("The proxy 127.0.0.1 wants a user name and password: "), std::string::npos)
        << line;
    EXPECT_EQ(line.find("n0t-s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("alice"), std::string::npos) << line;
    for (const auto& call : rig.registry.calls())
      EXPECT_NE(call.op, settings_test::Op::Set) << call.name;
    EXPECT_TRUE(rig.setTimes.empty());
  }
}

TEST(UnattendedSync, ChangeBeyondTheBoundNeverReachesTheClockSetter) {
  struct Row {
    const char* name;
    rtl::SystemTime now;
    std::int64_t bound;
    Kind kind;
    std::int64_t changeMs;
  };
  // The change is page time less local time, in milliseconds. Exactly 15 h gives 54,000,000, which
  // equals the bound and passes; 54,000,001 is refused, although cut to whole seconds it would
  // still be 54000. The last row gives -61,000 against a bound of 60 s: the size of the change
  // counts, not its direction.
  const Row rows[] = {
      // A page a day ahead of the local clock.
      {"a day, default bound",
       {2024, 12, 1, 16, 16, 0, 34, 567},
       54000,
       Kind::RefusedByBound,
       86'400'000},
      {"a day, no bound", {2024, 12, 1, 16, 16, 0, 34, 567}, 0, Kind::Set, 86'400'000},
      {"15 h exactly", {2024, 12, 2, 17, 1, 0, 34, 567}, 54000, Kind::Set, 54'000'000},
      {"15 h and 1 ms", {2024, 12, 2, 17, 1, 0, 34, 566}, 54000, Kind::RefusedByBound, 54'000'001},
      {"page behind by 61 s, bound 60",
       {2024, 12, 2, 17, 16, 1, 35, 567},
       60,
       Kind::RefusedByBound,
       -61'000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Rig rig;
    rig.clock.localNow = r.now;
    LoopbackPeer peer(Answer(synctest::kGoodReply));
    rig.ProxyTo(peer.Port());
    const SyncOutcome outcome = rig.Run(r.bound);
    peer.Join();
    EXPECT_EQ(outcome.kind, r.kind);
    EXPECT_EQ(outcome.changeMs, r.changeMs);
    // The new time is reported for a refused change as well, so the user can be told what was
    // turned down.
    EXPECT_EQ(outcome.newTime, kPageTime);
    if (r.kind == Kind::RefusedByBound) {
      EXPECT_TRUE(rig.setTimes.empty()) << "the clock setter was called";
      EXPECT_EQ(outcome.maxChangeSeconds, r.bound);
    } else {
      EXPECT_EQ(rig.setTimes.size(), 1u);
    }
    EXPECT_TRUE(rig.sockets.closed == rig.sockets.created);
  }
}

TEST(UnattendedSync, FailedExchangesSayWhatFailed) {
  struct Row {
    const char* name;
    LoopbackPeer::Script script;
    bool clockSets;
    std::string detail;  // a prefix
    bool timesKnown;
  };
  // The first three rows fail while the reply is being read, before there is a time to set. In the
  // last the reply is good and the setter refuses, so the times are known and the attempt is on
  // record.
  const Row rows[] = {
      {"empty reply", Answer(""), true, "empty reply", false},
      {"no marker", Answer("HTTP/1.1 200 OK\r\n\r\n<html>no time</html>"), true,
       "no time in the reply", false},
      {"count not a number", Answer("HTTP/1.1 200 OK\r\n\r\nparseFloat(12ab))"), true,
       "'12ab' is not a valid floating point value", false},
      {"clock refuses", Answer(synctest::kGoodReply), false, "the clock refused the new time",
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Rig rig;
    rig.clock.sets = r.clockSets;
    LoopbackPeer peer(r.script);
    rig.ProxyTo(peer.Port());
    const SyncOutcome outcome = rig.Run();
    peer.Join();
    EXPECT_EQ(outcome.kind, Kind::ExchangeFailed);
    EXPECT_EQ(outcome.peer, "127.0.0.1");
    EXPECT_EQ(outcome.detail.rfind(r.detail, 0), 0u) << outcome.detail;
    EXPECT_EQ(outcome.newTime.has_value(), r.timesKnown);
    // The recorder notes a time even when it refuses it, hence one entry for the refusing clock.
    EXPECT_EQ(rig.setTimes.size(), r.timesKnown ? 1u : 0u);
    EXPECT_TRUE(rig.WinSockBalanced());
  }
}

TEST(UnattendedSync, ResetWhileReadingIsAFailedExchangeWithTheReceiveError) {
  Rig rig;
  LoopbackPeer peer([](PeerConnection& c) {
    // Reading the request first puts the failure in the client's receive; a reset before that
    // could hit its send instead.
    c.ReadRequest();
    PeerConnection::Pause(300);  // the client waits in its first read
    c.Reset();
  });
  rig.ProxyTo(peer.Port());
  const SyncOutcome outcome = rig.Run();
  peer.Join();
  EXPECT_EQ(outcome.kind, Kind::ExchangeFailed);
  EXPECT_NE(outcome.detail.find("while receiving data"), std::string::npos) << outcome.detail;
}

TEST(UnattendedSync, NothingListeningIsNoConnectionToTheStoredProxy) {
  Rig rig;
  const testnet::RefusingPort nowhere;
  rig.ProxyTo(nowhere.Port());
  const SyncOutcome outcome = rig.Run();
  EXPECT_EQ(outcome.kind, Kind::NoConnection);
  EXPECT_EQ(outcome.peer, "127.0.0.1");
  EXPECT_TRUE(rig.setTimes.empty());
  // The local clock is not even read when there is no connection.
  EXPECT_EQ(rig.clock.reads, 0);
  EXPECT_TRUE(rig.WinSockBalanced());
}

TEST(UnattendedSync, DirectModeNamesTheTimeServerWhenItCannotBeReached) {
  // The resolver was given only the loopback address, so looking up the time server fails and no
  // connect is tried.
  Rig rig;  // nothing stored: direct, and the name does not resolve
  const SyncOutcome outcome = rig.Run();
  EXPECT_EQ(outcome.kind, Kind::NoConnection);
  EXPECT_EQ(outcome.peer, ZELVANE_TIME_SERVER_HOST);
  EXPECT_EQ(rig.sockets.connects, 0);
}

TEST(UnattendedSync, SettingsThatCannotBeUsedEndBeforeAnyConnection) {
  {
    Rig rig;
    rig.ProxyTo(3128);
    // Replaces the port ProxyTo stored. This text is only rejected once the network has been
    // started, so the clean-up is still owed; the wrong data type in the next block is found
    // before the start.
    rig.Store("Port", "abc");
    const SyncOutcome outcome = rig.Run();
    EXPECT_EQ(outcome.kind, Kind::BadSettings);
    EXPECT_EQ(outcome.detail, "'abc' is not a valid integer value");
    EXPECT_EQ(rig.sockets.connects, 0);
    EXPECT_TRUE(rig.sockets.closed == rig.sockets.created);
    EXPECT_TRUE(rig.WinSockBalanced());
  }
  {
    Rig rig;
    // The length is given because the data contains zero bytes: built from the bare literal, the
    // string would end after the first byte.
    rig.registry.Put(kOptions, "Top", settings::kRegDword, std::string("\x01\0\0\0", 4));
    const SyncOutcome outcome = rig.Run();
    EXPECT_EQ(outcome.kind, Kind::BadSettings);
    EXPECT_EQ(outcome.detail, "Invalid data type for 'Top'");
    EXPECT_TRUE(rig.log.empty()) << "WinSock started for settings that can't be used";
  }
}

TEST(UnattendedSync, FailedNetworkStartIsNoConnectionWithoutAnySocket) {
  Rig rig;
  rig.winsock.startupResult = 10091;  // WSASYSNOTREADY
  const SyncOutcome outcome = rig.Run();
  EXPECT_EQ(outcome.kind, Kind::NoConnection);
  EXPECT_EQ(outcome.detail, "the network could not be started (WSAStartup 10091)");
  EXPECT_EQ(rig.sockets.sockets, 0);
  // A failed WSAStartup must not be paired with WSACleanup, so the log ends with the start and
  // WinSockBalanced doesn't apply.
  EXPECT_EQ(rig.log, std::vector<std::string>{"WSAStartup 0101"});  // no clean-up owed
}

// With a TimeServerKey: an unsigned page is a failed exchange that says
// why, a key text that is no key a settings error, before any connection.
TEST(UnattendedSync, WithAKeyAnUnsignedPageFailsAndAKeyThatIsNoKeyIsABadSetting) {
  // Fixed bytes in place of random ones make the nonce predictable: sixteen bytes of 7 appear in
  // the request as "07" sixteen times. Verification fails for every page, whatever it contains.
  class NothingVerifies final : public timesync::SignatureApi {
   public:
    bool GenRandom(unsigned char* out, std::size_t size) override {
      std::fill(out, out + size, static_cast<unsigned char>(7));
      return true;
    }
    bool VerifyRsaSha256(std::string_view, std::string_view, std::string_view) override {
      return false;
    }
  } signatures;
  {
    Rig rig;
    rig.services.signatures = &signatures;
    LoopbackPeer peer(Answer(synctest::kGoodReply));
    rig.ProxyTo(peer.Port());
    // The explicit 20 keeps the zero bytes inside the literal. With the 255 and 1 bytes added
    // below, 276 bytes are encoded; the text has to pass as a key, or the run would end as a
    // settings error before the exchange.
    std::string blob("\x06\x02\0\0\0\xa4\0\0RSA1\0\x08\0\0\x01\0\x01\0", 20);
    rig.Store("TimeServerKey", rtl::Base64Encode(blob + std::string(255, '\x33') + '\xf1'));
    const SyncOutcome outcome = rig.Run();
    peer.Join();
    EXPECT_EQ(outcome.kind, Kind::ExchangeFailed);
    EXPECT_EQ(unattended::ExitCode(outcome.kind), 2);
    EXPECT_EQ(outcome.detail,
              "the page was not signed by the configured time server (TimeServerKey)");
    // The space at the end of the pattern shows that the nonce is exactly 32 digits long and
    // closes the request's address.
    EXPECT_NE(peer.Received().find("&nonce=07070707070707070707070707070707 "), std::string::npos);
    EXPECT_TRUE(rig.setTimes.empty());
  }
  {
    Rig rig;
    rig.services.signatures = &signatures;
    // No peer listens for this run: the key text is rejected before a connection is tried, so the
    // port is never used.
    rig.ProxyTo(3128);
    rig.Store("TimeServerKey", "not a key");
    const SyncOutcome outcome = rig.Run();
    EXPECT_EQ(outcome.kind, Kind::BadSettings);
    EXPECT_EQ(unattended::ExitCode(outcome.kind), 3);
    EXPECT_EQ(outcome.detail, "TimeServerKey holds no time server key");
    EXPECT_EQ(rig.sockets.connects, 0);
  }
}

}  // namespace

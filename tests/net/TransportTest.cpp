#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "NetTestSupport.h"
#include "net/Transport.h"
#include "rtl/Exception.h"

namespace {

using testnet::LoopbackPeer;
using testnet::PeerConnection;

#ifdef _WIN32
constexpr int kConnectionReset = 10054;  // WSAECONNRESET
#else
constexpr int kConnectionReset = ECONNRESET;
#endif

// Bytes that show where each one came from: a shifted or cut block won't match.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i * 7 % 61);
  return bytes;
}

// A client connected to a scripted peer, its socket calls recorded.
class Receive : public ::testing::Test {
 protected:
  void Connect(LoopbackPeer& peer) {
    client_ = testnet::ConnectTo(net::PlatformSocketApi(), peer.Port());
    ASSERT_NE(client_, net::kInvalidSocket);
  }
  void TearDown() override {
    if (client_ != net::kInvalidSocket) net::PlatformSocketApi().CloseSocket(client_);
  }
  std::string ReadText() {
    net::ExchangeBounds unbounded;
    return net::ReceiveAll(sockets_, pump_, client_, unbounded);
  }
  // The message of the receive error ReceiveAll raises, or "" when none.
  std::string ReceiveError() {
    try {
      ReadText();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return "";
  }

  testnet::RecordingSockets sockets_{net::PlatformSocketApi()};
  testnet::ScriptedPump pump_;
  net::SocketHandle client_ = net::kInvalidSocket;
};

TEST_F(Receive, ReadsWaitingBytesInChunksAndStopsWhenNothingMoreWaits) {
  const std::string reply = Pattern(5000);
  LoopbackPeer peer([&](PeerConnection& c) { c.Send(reply); });
  Connect(peer);
  peer.Join();  // all 5000 bytes wait and the peer has closed

  EXPECT_EQ(ReadText(), reply);
  EXPECT_EQ(sockets_.recvs, 2);  // 3072 + 1928; no third read
  EXPECT_EQ(sockets_.sleeps, 2);
  EXPECT_EQ(pump_.passes, 2);
  EXPECT_EQ(sockets_.ioctls, 2);
}

TEST_F(Receive, BytesThatArriveAfterAQuietTestAreNotRead) {
  testnet::Signal tested;
  sockets_.afterIoctl = [&] { tested.Raise(); };
  LoopbackPeer peer([&](PeerConnection& c) {
    c.Send(Pattern(100));
    tested.Wait();
    c.Send("late bytes");
  });
  Connect(peer);

  EXPECT_EQ(ReadText(), Pattern(100));
  EXPECT_EQ(sockets_.recvs, 1);
  EXPECT_EQ(sockets_.sleeps, 1);
}

TEST_F(Receive, PeerThatClosesWithoutSendingGivesNothingAndNoPause) {
  LoopbackPeer peer([](PeerConnection&) {});
  Connect(peer);

  EXPECT_TRUE(ReadText().empty());
  EXPECT_EQ(sockets_.recvs, 1);
  EXPECT_EQ(sockets_.sleeps, 0);
  EXPECT_EQ(pump_.passes, 0);
}

TEST_F(Receive, TextKeepsZeroBytesInPlace) {
  const std::string reply("a\0b\0\0parseFloat(1))\0", 20);
  LoopbackPeer peer([&](PeerConnection& c) { c.Send(reply); });
  Connect(peer);

  const std::string text = ReadText();

  EXPECT_EQ(text.size(), 20u);
  EXPECT_EQ(text, reply);
}

TEST_F(Receive, ResetWhileReadingRaisesTheErrorWithTheSystemText) {
  // Under Wine only a read already waiting sees the reset as an error; a
  // reset that comes first reads as an end of data.
  testnet::Signal reading;
  sockets_.beforeRecv = [&] { reading.Raise(); };
  LoopbackPeer peer([&](PeerConnection& c) {
    reading.Wait();
    PeerConnection::Pause(150);
    c.Reset();
  });
  Connect(peer);

  EXPECT_EQ(ReceiveError(), rtl::Format("Error %d while receiving data: Connection reset by peer",
                                        kConnectionReset));
}

TEST_F(Receive, FailedPendingTestRaisesAndNothingReachesTheCaller) {
  LoopbackPeer peer([](PeerConnection& c) { c.Send("HTTP/1.1 200 OK\r\n"); });
  Connect(peer);
  sockets_.failIoctlWith = 10038;
  sockets_.errorTexts[10038] = "";  // a number the system has no text for

  EXPECT_EQ(ReceiveError(), "Error 10038 while receiving data: ");
  EXPECT_EQ(sockets_.recvs, 1);
}

TEST_F(Receive, TerminatedFlagEndsReadingAfterThePassWithWhatCame) {
  const std::string reply = Pattern(5000);
  LoopbackPeer peer([&](PeerConnection& c) { c.Send(reply); });
  Connect(peer);
  peer.Join();
  pump_.onPass = [&] { pump_.terminated = true; };  // the window closed meanwhile

  EXPECT_EQ(ReadText(), reply.substr(0, 3072));
  EXPECT_EQ(sockets_.recvs, 1);
  EXPECT_EQ(pump_.passes, 1);
}

TEST(ErrorText, CutsBlanksControlCharactersAndFullStopsAtTheEndOnly) {
  struct Case {
    const char* system;
    const char* shown;
  };
  const Case cases[] = {
      {"Connection reset by peer.\r\n", "Connection reset by peer"},
      {"", ""},
      {"Wait...  \t\x01", "Wait"},
      {" . \r\n", ""},
      {"No. 5 failed", "No. 5 failed"},
      // Letters beyond ASCII stay (UTF-8 bytes are all above 127).
      {"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0.\r\n",
       "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"},
      {"\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82\r\n", "\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82"},
  };
  testnet::RecordingSockets sockets(net::PlatformSocketApi());
  for (const Case& c : cases) {
    sockets.errorTexts[1] = c.system;
    EXPECT_EQ(net::TrimmedErrorText(sockets, 1), c.shown) << '"' << c.system << '"';
  }
}

class Send : public Receive {};

TEST_F(Send, SendsEverythingAcrossShortSends) {
  const std::string data = Pattern(5000);
  LoopbackPeer peer([](PeerConnection& c) { c.ReadToEnd(); });
  Connect(peer);
  sockets_.sendLimit = [](int length) { return length < 1500 ? length : 1500; };

  net::SendAll(sockets_, pump_, client_, data.data(), static_cast<int>(data.size()));
  net::PlatformSocketApi().CloseSocket(client_);
  client_ = net::kInvalidSocket;
  peer.Join();

  EXPECT_EQ(peer.Received(), data);
  EXPECT_EQ(sockets_.sendLengths, (std::vector<int>{5000, 3500, 2000, 500}));
}

TEST_F(Send, SendsNothingForNoBytesOrWhenQuittingAndStopsAtAFailure) {
  LoopbackPeer peer([](PeerConnection&) {});
  Connect(peer);
  const char data[] = "GET";

  net::SendAll(sockets_, pump_, client_, data, 0);
  EXPECT_EQ(sockets_.sends, 0);

  pump_.terminated = true;
  net::SendAll(sockets_, pump_, client_, data, 3);
  EXPECT_EQ(sockets_.sends, 0);

  pump_.terminated = false;
  sockets_.failSendWith = 10054;
  net::SendAll(sockets_, pump_, client_, data, 3);  // returns as after a full send
  EXPECT_EQ(sockets_.sends, 1);
}

TEST(Resolve, GivesTheFirstAddressOfTheEntryAsDottedText) {
  const auto address = [](unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  };
  testnet::FakeResolver resolver;
  resolver.hosts["several"] = {address(10, 10, 2, 3), testnet::Loopback()};
  resolver.hosts["high"] = {address(200, 255, 0, 9)};
  resolver.hosts["listless"] = {};

  EXPECT_EQ(net::ResolveHost(resolver, "several"), "10.10.2.3");
  EXPECT_EQ(net::ResolveHost(resolver, "high"), "200.255.0.9");
  EXPECT_EQ(net::ResolveHost(resolver, "listless"), std::nullopt);
  EXPECT_EQ(net::ResolveHost(resolver, "unknown"), std::nullopt);
}

TEST(Resolve, NamesBeyondTheNameBufferAreNotLookedUp) {
  testnet::FakeResolver resolver;
  const std::string longest(255, 'a');
  resolver.hosts[longest] = {testnet::Loopback()};

  EXPECT_EQ(net::ResolveHost(resolver, longest), "127.0.0.1");
  EXPECT_EQ(net::ResolveHost(resolver, longest + "a"), std::nullopt);
  EXPECT_EQ(resolver.namesAsked, std::vector<std::string>{longest});
}

TEST(Resolve, ReverseLookupGivesTheOfficialNameOrNothing) {
  testnet::FakeResolver resolver;
  resolver.names[testnet::Loopback()] = "loopback.example";
  net::SocketApi& api = net::PlatformSocketApi();

  EXPECT_EQ(net::ReverseLookup(api, resolver, "127.0.0.1"), "loopback.example");
  EXPECT_EQ(net::ReverseLookup(api, resolver, "127.0.0.2"), "");
  EXPECT_EQ(net::ReverseLookup(api, resolver, "proxy.example"), "");
  ASSERT_EQ(resolver.addressesAsked.size(), 3u);
  EXPECT_EQ(resolver.addressesAsked[2], net::kInaddrNone);  // looked up all the same
}

TEST(Resolve, RealLookupsOfTheLocalHost) {
  net::Resolver& resolver = net::PlatformResolver();
  EXPECT_EQ(net::ResolveHost(resolver, "localhost"), "127.0.0.1");
  EXPECT_EQ(net::ReverseLookup(net::PlatformSocketApi(), resolver, "127.0.0.1"), "localhost");
}

}  // namespace

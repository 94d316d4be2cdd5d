#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"
#include "net/HttpConversation.h"

namespace {

using testnet::LoopbackPeer;
using testnet::PeerConnection;

net::HttpRequest Get(bool keepAlive) {
  net::HttpRequest request;
  request.target = "/t";
  request.host = "localhost";
  request.keepAlive = keepAlive;
  return request;
}

// A client connected to a scripted peer, its socket calls recorded.
class Conversation : public ::testing::Test {
 protected:
  void Connect(LoopbackPeer& peer) {
    client_ = testnet::ConnectTo(net::PlatformSocketApi(), peer.Port());
    ASSERT_NE(client_, net::kInvalidSocket);
  }
  void TearDown() override { Hangup(); }
  // Closes the client, so that a peer reading to the end stops.
  void Hangup() {
    if (client_ != net::kInvalidSocket) net::PlatformSocketApi().CloseSocket(client_);
    client_ = net::kInvalidSocket;
  }
  net::HttpReply Converse(const net::HttpRequest& request) {
    return net::Converse(sockets_, pump_, client_, bounds_, request);
  }

  testnet::RecordingSockets sockets_{net::PlatformSocketApi()};
  testnet::ScriptedPump pump_;
  net::ExchangeBounds bounds_;
  net::SocketHandle client_ = net::kInvalidSocket;
};

TEST_F(Conversation, KeptConnectionCarriesOneExchangeAfterTheOther) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: x\r\n\r\n";
  LoopbackPeer peer([&](PeerConnection& c) {
    c.ReadRequest(1);
    c.Send(first);
    c.ReadRequest(2);
    c.Send(second);
    c.ReadToEnd();
  });
  Connect(peer);

  const net::HttpReply one = Converse(Get(true));
  net::HttpRequest head = Get(true);
  head.method = "HEAD";
  const net::HttpReply two = Converse(head);
  Hangup();
  peer.Join();

  EXPECT_EQ(one.text, first);
  EXPECT_EQ(one.Body(), "first");
  EXPECT_TRUE(one.keepsConnection);
  EXPECT_EQ(two.text, second);
  EXPECT_EQ(two.head->Field("Date"), "x");
  EXPECT_TRUE(two.keepsConnection);
  // A reply known complete is not waited on.
  EXPECT_EQ(sockets_.sleeps, 0);
  EXPECT_EQ(peer.Received(), net::RequestBytes(Get(true)) + net::RequestBytes(head));
}

TEST_F(Conversation, FramedReplyIsReadWholeAcrossAPauseOfThePeer) {
  LoopbackPeer peer([](PeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
    PeerConnection::Pause(400);  // longer than the read's pause
    c.Send("56789");
    c.ReadToEnd();
  });
  Connect(peer);

  const net::HttpReply reply = Converse(Get(true));
  Hangup();

  EXPECT_EQ(reply.Body(), "0123456789");
  EXPECT_TRUE(reply.keepsConnection);
}

TEST_F(Conversation, ChunkedBodyIsDecodedSoAMarkerSplitByChunksIsWhole) {
  LoopbackPeer peer(
      testnet::Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "6\r\nparseF\r\n8\r\nloat(1))\r\n0\r\n\r\n"));
  Connect(peer);

  const net::HttpReply reply = Converse(Get(false));
  Hangup();

  EXPECT_EQ(reply.Body(), "parseFloat(1))");
  EXPECT_EQ(reply.Status(), 200);
}

TEST_F(Conversation, ReplyWithoutFramingIsReadToTheEndAndEndsTheConnection) {
  struct Case {
    const char* reply;
    bool http;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n<script>parseFloat(1))</script>", true},
      {"<script>parseFloat(1))</script>", false},  // no head at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    LoopbackPeer peer(testnet::Answer(c.reply));
    Connect(peer);
    const net::HttpReply reply = Converse(Get(true));
    EXPECT_EQ(reply.text, c.reply);
    EXPECT_EQ(reply.head.has_value(), c.http);
    EXPECT_FALSE(reply.keepsConnection);
    Hangup();
  }
}

TEST_F(Conversation, BytesPastTheFramedEndAreCutAndEndTheConnection) {
  LoopbackPeer peer(testnet::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1"));
  Connect(peer);

  const net::HttpReply reply = Converse(Get(true));
  Hangup();

  EXPECT_EQ(reply.Body(), "ok");
  EXPECT_FALSE(reply.keepsConnection);
}

TEST_F(Conversation, NothingIsSentOnceTheApplicationIsQuitting) {
  LoopbackPeer peer([](PeerConnection& c) { c.ReadToEnd(); });
  Connect(peer);
  pump_.terminated = true;

  const net::HttpReply reply = Converse(Get(false));
  Hangup();
  peer.Join();

  EXPECT_TRUE(reply.text.empty());
  EXPECT_EQ(sockets_.sends, 0);
  EXPECT_EQ(sockets_.recvs, 0);
  EXPECT_EQ(peer.Received(), "");
}

}  // namespace

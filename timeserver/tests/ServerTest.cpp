#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "Connection.h"
#include "Server.h"
#include "TestClient.h"
#include "TimePage.h"

namespace timeserver {
namespace {

using namespace std::chrono_literals;
using testing::Response;
using testing::TestClient;

// The request Zelvane sends, byte for byte.
const std::string kZelvaneRequest =
    "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
    "Host: localhost\r\n"
    "Connection: close\r\n"
    "\r\n";

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

class LockedSink : public LogSink {
 public:
  void Write(std::string_view t) override {
    std::lock_guard lock(mutex_);
    text_ += t;
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// A server in the test process on 127.0.0.1, port 0, and its clients.
class ServerFixture : public ::testing::Test {
 protected:
  void StartServer(Options options = {}, Accepting accepting = SystemAccepting()) {
    if (options.listen.empty()) options.listen.push_back({"127.0.0.1", 0});
    if (options.threads == 0) options.threads = 2;
    server_ = std::make_unique<Server>(options, sink_, accepting);
    server_->Start();
    port_ = server_->LocalAddresses().at(0).port;
    ASSERT_NE(port_, 0);
  }

  std::unique_ptr<TestClient> Connect() {
    auto client = std::make_unique<TestClient>();
    EXPECT_TRUE(client->Connect("127.0.0.1", port_));
    return client;
  }

  // One request on a new connection; the reply, or a failed test.
  Response Exchange(const std::string& request, bool head = false) {
    auto client = Connect();
    client->Send(request);
    auto response = client->ReadResponse(head);
    EXPECT_TRUE(response) << "no reply to " << request << "got: " << client->Received();
    return response ? *response : Response{};
  }

  LockedSink sink_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

// Tests of the defaults: the server is there when the test starts.
class ServerTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer(); }
};

// Tests that start the server with options of their own.
class CustomServerTest : public ServerFixture {};

// The cap on connections, with each way the listeners may hand
// connections to the workers that this system has.
class SlotsTest : public ServerFixture, public ::testing::WithParamInterface<Accepting> {
 protected:
  void StartServer(const Options& options) { ServerFixture::StartServer(options, GetParam()); }
};

std::vector<Accepting> AcceptingsHere() {
  std::vector<Accepting> ways{Accepting::kHandedRound};
  if (SystemAccepting() == Accepting::kSharedPorts) ways.push_back(Accepting::kSharedPorts);
  return ways;
}

INSTANTIATE_TEST_SUITE_P(Accepting, SlotsTest, ::testing::ValuesIn(AcceptingsHere()),
                         [](const ::testing::TestParamInfo<Accepting>& info) {
                           return info.param == Accepting::kSharedPorts ? "SharedPorts"
                                                                        : "HandedRound";
                         });

// How late a connection that sends nothing is accepted: Linux hands it
// over once its first bytes are there, or after about a second.
#ifdef _WIN32
constexpr auto kHandOverDelay = 0ms;
#else
constexpr auto kHandOverDelay = 1000ms;
#endif

std::int64_t NowMillis() {
  return UnixMillis(std::chrono::system_clock::now());
}

TEST_F(ServerTest, ZelvaneRequestGetsTheCurrentInstantAndTheConnectionCloses) {
  auto client = Connect();
  const std::int64_t before = NowMillis();
  client->Send(kZelvaneRequest);
  // Zelvane reads until the peer closes: the reply must end with the stream.
  ASSERT_TRUE(client->WaitClosed());
  const std::int64_t after = NowMillis();
  EXPECT_FALSE(client->WasReset());

  const std::string& reply = client->Received();
  const auto start = reply.find("parseFloat(");
  ASSERT_NE(start, std::string::npos) << reply;
  const auto end = reply.find("))", start);
  ASSERT_NE(end, std::string::npos);
  const std::int64_t count = std::stoll(reply.substr(start + 11, end - start - 11));
  // Windows' clock may tick in 15.6 ms steps; allow for it.
  EXPECT_GE(count, before - 20);
  EXPECT_LE(count, after + 20);

  boost::beast::http::response_parser<boost::beast::http::string_body> parser;
  boost::system::error_code ec;
  parser.eager(true);
  parser.put(boost::asio::buffer(reply), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_done());
  const Response& r = parser.get();
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r["Cache-Control"], "no-store");
  EXPECT_EQ(r["Connection"], "close");
  char date[29];
  FormatHttpDate(count / 1000, date);
  // Same instant, unless the second turned between the two clock readings.
  EXPECT_EQ(std::string(r["Date"]), std::string(date, 29));
}

TEST_F(ServerTest, TimePageInOriginAndAbsoluteFormAndOnRoot) {
  for (const char* target : {"/time/scripts/clock-8/runner.php?tz=europe_bucharest", "/",
                             "http://localhost/time/scripts/clock-8/runner.php?tz=europe_bucharest",
                             "http://127.0.0.1:8080/"}) {
    const Response r = Exchange(Get(target));
    EXPECT_EQ(r.result_int(), 200) << target;
    EXPECT_NE(r.body().find("new Date(parseFloat("), std::string::npos) << target;
  }
}

TEST_F(ServerTest, HeadGivesTheSameHeadersWithoutBody) {
  auto client = Connect();
  client->Send(Get("/"));
  const auto get = client->ReadResponse();
  ASSERT_TRUE(get);
  client->Send("HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  const auto head = client->ReadResponse(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->result_int(), 200);
  EXPECT_TRUE(head->body().empty());
  EXPECT_EQ((*head)["Content-Length"], (*get)["Content-Length"]);
  for (const char* name : {"Content-Type", "Cache-Control", "Server"}) {
    EXPECT_EQ((*head)[name], (*get)[name]) << name;
  }
  EXPECT_FALSE((*head)["Date"].empty());
  // Had the HEAD reply carried a body, it would now be read as the next reply.
  client->Send(Get("/nothing"));
  const auto next = client->ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->result_int(), 404);
}

// What a client finding the instant the server's second turns relies on:
// HEAD requests on one kept-alive connection, each Date the second of the
// server's clock while the request was in the server. The test shares
// that clock: each Date lies between the readings before the request and
// after its reply, and so turns at the true second.
TEST_F(ServerTest, HeadDatesTurnWithTheClockOnAKeptConnection) {
  const std::string head =
      "HEAD / HTTP/1.1\r\nHost: localhost\r\nCache-Control: no-cache\r\n"
      "Pragma: no-cache\r\n\r\n";
  const auto second = [](std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  const auto dateOf = [](std::int64_t s) {
    char text[29];
    FormatHttpDate(s, text);
    return std::string(text, 29);
  };
  auto client = Connect();
  std::string previous;
  int turns = 0, requests = 0;
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  while (turns == 0 && std::chrono::steady_clock::now() < until) {
    const auto before = std::chrono::system_clock::now();
    client->Send(head);
    const auto reply = client->ReadResponse(true);
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(reply) << "request " << requests << " on the kept connection";
    ++requests;
    ASSERT_EQ(reply->result_int(), 200);
    ASSERT_TRUE(reply->keep_alive());
    const std::string date((*reply)["Date"]);
    bool within = false;
    for (std::int64_t s = second(before); s <= second(after); ++s) within |= date == dateOf(s);
    ASSERT_TRUE(within) << date << " outside " << dateOf(second(before)) << " .. "
                        << dateOf(second(after));
    if (!previous.empty() && date != previous) ++turns;
    previous = date;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(turns, 1) << requests << " requests within 2.5 s, and no turn of the second";
}

TEST_F(ServerTest, OtherPathsAre404AndOtherMethods405OnALiveConnection) {
  auto client = Connect();
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {Get("/index.html"), 404},
      {Get("/time/scripts/clock-8/runner.phpx?tz=x"), 404},
      {"POST /time/scripts/clock-8/runner.php HTTP/1.1\r\nHost: a\r\nContent-Length: "
       "5\r\n\r\nhello",
       405},
      {"DELETE / HTTP/1.1\r\nHost: a\r\n\r\n", 405},
      {"BREW / HTTP/1.1\r\nHost: a\r\n\r\n", 405},
      // A body on a GET is read past, and the connection goes on.
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nxyz", 200},
  };
  for (const auto& c : cases) {
    client->Send(c.request);
    const auto r = client->ReadResponse();
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->result_int(), c.status) << c.request;
    EXPECT_TRUE(r->keep_alive());
    if (c.status == 405) {
      EXPECT_EQ((*r)["Allow"], "GET, HEAD");
    }
  }
}

TEST_F(ServerTest, MalformedRequestsGet400AndTheConnectionCloses) {
  const std::string cases[] = {
      "hello\r\n\r\n",
      "GET /\r\n\r\n",                                 // HTTP/0.9
      "GET / HTTP/1.1\r\n\r\n",                        // no Host
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",  // two
      "GET / HTTP/1.1\r\nHost: a\r\nno colon here\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
      "GET time HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET * HTTP/1.1\r\nHost: a\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 30),
  };
  for (const auto& request : cases) {
    auto client = Connect();
    client->Send(request);
    const auto r = client->ReadResponse();
    ASSERT_TRUE(r) << request;
    EXPECT_EQ(r->result_int(), 400) << request;
    EXPECT_EQ((*r)["Connection"], "close");
    EXPECT_TRUE(client->WaitClosed()) << request;
  }
}

TEST_F(ServerTest, OtherHttpVersions) {
  EXPECT_EQ(Exchange("GET / HTTP/2.0\r\nHost: a\r\n\r\n").result_int(), 400);
  // HTTP/1.0 needs no Host, and closes unless it asks to keep alive.
  auto closing = Connect();
  closing->Send("GET / HTTP/1.0\r\n\r\n");
  const auto r = closing->ReadResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);
  EXPECT_TRUE(closing->WaitClosed());

  auto keeping = Connect();
  for (int i = 0; i < 2; ++i) {
    keeping->Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const auto k = keeping->ReadResponse();
    ASSERT_TRUE(k) << i;
    EXPECT_EQ((*k)["Connection"], "keep-alive");
  }
}

TEST_F(ServerTest, HeadPastTheLimitGets431EvenWhileTheClientStillSends) {
  const std::string cases[] = {
      "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
      "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n",
      // Many small fields, and no end of the head at all.
      "GET / HTTP/1.1\r\nHost: a\r\n" +
          [] {
            std::string s;
            while (s.size() < 20000) s += "X-F: 1\r\n";
            return s;
          }(),
  };
  for (const auto& request : cases) {
    auto client = Connect();
    client->Send(request);
    const auto r = client->ReadResponse();
    ASSERT_TRUE(r) << request.substr(0, 40);
    EXPECT_EQ(r->result_int(), 431);
    EXPECT_TRUE(client->WaitClosed());
  }
  // A head just below the bound is fine.
  EXPECT_EQ(Exchange("GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(7900, 'a') + "\r\n\r\n")
                .result_int(),
            200);
}

TEST_F(ServerTest, BodyPastTheLimitGets413) {
  auto client = Connect();
  client->Send("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000000\r\n\r\n");
  const auto r = client->ReadResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 413);
  EXPECT_TRUE(client->WaitClosed());
}

// Chunks are never parsed: the reply goes out and the connection closes.
// Fed one byte per segment, the last case once tripped an assertion inside
// the HTTP parser and ended the process.
TEST_F(ServerTest, ChunkedRequestsAreAnsweredAndClosedWithoutParsingTheChunks) {
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"PUT / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 405},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 200},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding:chunked\r\n\r\n0\r\nh", 200},
      {"T t HTTP/1.1\r\nTransfer-Encoding:chunked\r\n\r\n0\r\nh", 400},
  };
  for (const auto& c : cases) {
    auto client = Connect();
    for (char byte : c.request) {
      client->Send(std::string(1, byte));
      std::this_thread::sleep_for(1ms);  // each byte a segment of its own
    }
    const auto r = client->ReadResponse();
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->result_int(), c.status) << c.request;
    EXPECT_EQ((*r)["Connection"], "close");
    EXPECT_TRUE(client->WaitClosed()) << c.request;
  }
  EXPECT_EQ(Exchange(kZelvaneRequest).result_int(), 200);
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsAlsoPipelined) {
  auto client = Connect();
  client->Send(Get("/"));
  auto first = client->ReadResponse();
  ASSERT_TRUE(first);
  client->Send(Get("/time/scripts/clock-8/runner.php?tz=x"));
  auto second = client->ReadResponse();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result_int(), 200);

  // Three at once in one write, the last one closing.
  client->Send(Get("/") + Get("/missing") + Get("/", "Connection: close\r\n"));
  const int expected[] = {200, 404, 200};
  for (int status : expected) {
    const auto r = client->ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result_int(), status);
  }
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(client->Received().empty());
}

TEST_F(ServerTest, RequestsAreLoggedOneLineEach) {
  Exchange(Get("/?q=\"x\""));
  Exchange(Get("/none"));
  auto bad = Connect();
  bad->Send("junk\r\n\r\n");
  ASSERT_TRUE(bad->WaitClosed());
  server_.reset();  // writes out what is gathered
  const std::string log = sink_.Text();
  const std::regex line(
      R"re(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] "([^"]*)" (\d{3}) (\d+|-)\n)re");
  std::vector<std::string> seen;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    seen.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  std::sort(seen.begin(), seen.end());
  const std::vector<std::string> expected = {"- 400", "GET /?q=\\x22x\\x22 HTTP/1.1 200",
                                             "GET /none HTTP/1.1 404"};
  EXPECT_EQ(seen, expected) << log;
}

TEST_F(CustomServerTest, SlowClientIsCutOffWhileOthersAreServed) {
  Options options;
  options.timeout = 500ms;
  StartServer(options);
  // Taken before the connect that starts the slow client's limit.
  const auto start = std::chrono::steady_clock::now();
  auto slow = Connect();
  auto idle = Connect();
  const std::string request = Get("/");
  std::size_t sent = 0;
  // One byte every 50 ms: the whole request would take 1.7 s.
  while (std::chrono::steady_clock::now() - start < 2000ms && sent < request.size()) {
    slow->Send(request.substr(sent++, 1));
    auto other = Connect();
    const auto t0 = std::chrono::steady_clock::now();
    other->Send(Get("/"));
    const auto r = other->ReadResponse(false, 1000ms);
    ASSERT_TRUE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
    std::this_thread::sleep_for(50ms);
    slow->ReadUntil([](const std::string& d) { return !d.empty(); }, 1ms);
    if (slow->Closed() || !slow->Received().empty()) break;
  }
  const auto r = slow->ReadResponse(false, 2000ms);
  ASSERT_TRUE(r) << slow->Received();
  EXPECT_EQ(r->result_int(), 408);
  EXPECT_TRUE(slow->WaitClosed());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 480ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_LT(sent, request.size());
  // An idle connection just goes, without a reply (on Linux handed over
  // only about a second after its connect).
  EXPECT_TRUE(idle->WaitClosed(2000ms + kHandOverDelay));
  EXPECT_TRUE(idle->Received().empty());
}

// Sends a little every 10 ms until the server has closed the connection
// (the system then resets it); how long that took, or nothing.
std::optional<std::chrono::milliseconds> SendUntilClosed(TestClient& client,
                                                         std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  const std::string bytes(512, 'z');
  while (std::chrono::steady_clock::now() - start < limit) {
    if (!client.TrySend(bytes)) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Each limit is measured from the outside, and must hold on a busy machine:
// never early, and late by less than the margin.
TEST_F(CustomServerTest, EveryTimeLimitIsKept) {
  Options options;
  options.timeout = 500ms;
  StartServer(options);
  // Room for a late timer. Under Wine a loaded wineserver was seen to fire a
  // 0.5 s timer 0.85 s late; the faults these checks exist for are limits not
  // kept at all (a 10 s linger, no time-out), far beyond either margin.
#ifdef _WIN32
  constexpr auto kMargin = 2000ms;
#else
  constexpr auto kMargin = 700ms;
#endif
  using Ms = std::chrono::milliseconds;
  const auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t);
  };

  // Each start is taken before the client does what starts the limit, never
  // after: a client thread held up after its connect or its read while the
  // server's timer already runs would see the limit end early.
  {  // Nothing sent: closed at the time-out, without a reply; on Linux
     // counted from the hand-over, about a second after the connect.
    const auto start = std::chrono::steady_clock::now();
    auto client = Connect();
    ASSERT_TRUE(client->WaitClosed(4000ms));
    EXPECT_GE(since(start), 480ms + kHandOverDelay);
    EXPECT_LT(since(start), kHandOverDelay + 500ms + kMargin);
    EXPECT_TRUE(client->Received().empty());
  }
  {  // Idle after a kept-alive reply: the time-out counts from the reply.
    auto client = Connect();
    // Were it counted from the connect, the close would come 200 ms after the send.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    client->Send(Get("/"));
    ASSERT_TRUE(client->ReadResponse());
    ASSERT_TRUE(client->WaitClosed(3000ms));
    EXPECT_GE(since(start), 480ms);
    EXPECT_LT(since(start), 500ms + kMargin);
    EXPECT_TRUE(client->Received().empty());
  }
  {  // A head begun: 408 at the time-out, then 2 s of draining, not a byte more.
    const auto start = std::chrono::steady_clock::now();
    auto client = Connect();
    client->Send("GET / HTTP/1.1\r\nHost: a\r\n");
    const auto r = client->ReadResponse(false, 3000ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result_int(), 408);
    const Ms replied = since(start);
    EXPECT_GE(replied, 480ms);
    EXPECT_LT(replied, 500ms + kMargin);
    const auto closed = SendUntilClosed(*client, 6000ms);
    ASSERT_TRUE(closed) << "still open after 6 s";
    EXPECT_GE(since(start), 500ms + kLingerLimit - 20ms);
    EXPECT_LT(*closed, kLingerLimit + kMargin);
  }
  // After a last reply with more coming: 2 s of draining from the reply.
  for (const std::string& request :
       {std::string("GET / HTTP/1.1\r\nHost: a\r\nX: ") + std::string(9000, 'a'),
        std::string("GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n"),
        std::string(
            "POST / HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: 60000\r\n\r\n")}) {
    auto client = Connect();
    const auto start = std::chrono::steady_clock::now();
    client->Send(request);
    ASSERT_TRUE(client->ReadResponse()) << request.substr(0, 40);
    const auto closed = SendUntilClosed(*client, 6000ms);
    ASSERT_TRUE(closed) << "still open after 6 s: " << request.substr(0, 40);
    EXPECT_GE(since(start), kLingerLimit - 20ms) << request.substr(0, 40);
    EXPECT_LT(*closed, kLingerLimit + kMargin) << request.substr(0, 40);
  }
  {  // A closing request with nothing behind it: closed at once, no drain.
    auto client = Connect();
    const auto start = std::chrono::steady_clock::now();
    client->Send(kZelvaneRequest);
    ASSERT_TRUE(client->WaitClosed(1000ms));
    EXPECT_LT(since(start), 300ms);
    EXPECT_FALSE(client->WasReset());
  }
}

TEST_P(SlotsTest, ConnectionCapMakesTheNextClientWaitWhileNoSlotMayBeFreed) {
  Options options;
  options.maxConnections = 2;
  options.threads = 1;
  StartServer(options);
  // Two connections answered and draining what their clients still send:
  // they hold their slots for the linger time.
  const std::string chunked =
      "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n";
  auto a = Connect();
  auto b = Connect();
  for (auto* c : {a.get(), b.get()}) {
    c->Send(chunked);
    ASSERT_TRUE(c->ReadResponse());
  }
  auto third = Connect();  // completes in the backlog
  third->Send(Get("/"));
  EXPECT_FALSE(third->ReadResponse(false, 200ms));
  EXPECT_EQ(server_->OpenConnections(), 2u);
  a->Close();
  const auto r = third->ReadResponse(false, 1000ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);
  EXPECT_LE(server_->OpenConnections(), 2u);
}

// Stopped while a listener waits for a slot: the connections that end as
// the loops go must not wake a listener that is gone (ASan would tell).
TEST_P(SlotsTest, StopsWhileAListenerWaitsForASlot) {
  Options options;
  options.maxConnections = 1;
  options.threads = 2;
  StartServer(options);
  auto lingering = Connect();
  lingering->Send("GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n");
  ASSERT_TRUE(lingering->ReadResponse());
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(Connect());
    waiting.back()->Send(Get("/"));
  }
  EXPECT_FALSE(waiting.back()->ReadResponse(false, 100ms));
  EXPECT_EQ(server_->OpenConnections(), 1u);
  server_.reset();
  EXPECT_TRUE(lingering->WaitClosed(1000ms));
}

TEST_P(SlotsTest, WhenFullTheOldestIdleConnectionMakesRoom) {
  Options options;
  options.maxConnections = 2;
  options.threads = 1;
  StartServer(options);
  auto a = Connect();
  auto b = Connect();
  for (auto* c : {a.get(), b.get()}) {
    c->Send(Get("/"));
    ASSERT_TRUE(c->ReadResponse());
  }
  auto third = Connect();
  third->Send(Get("/"));
  const auto r = third->ReadResponse(false, 1000ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);
  EXPECT_TRUE(a->WaitClosed(1000ms));  // idle longest
  EXPECT_TRUE(a->Received().empty());
  b->Send(Get("/"));
  EXPECT_TRUE(b->ReadResponse());
}

TEST_P(SlotsTest, WhenFullTheOldestUnfinishedHeadsArePushedOut) {
  Options options;
  options.maxConnections = 2;
  options.threads = 1;
  StartServer(options);
  auto first = Connect();
  first->Send("G");
  std::this_thread::sleep_for(50ms);  // accepted first
  auto slow = Connect();
  slow->Send("GET / HTTP/1.1\r\nHost: a\r\n");
  std::this_thread::sleep_for(50ms);
  std::vector<std::unique_ptr<TestClient>> served;  // kept open: slots stay taken
  for (auto* pushedOut : {first.get(), slow.get()}) {
    auto& next = served.emplace_back(Connect());
    next->Send(Get("/"));
    const auto r = next->ReadResponse(false, 1000ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result_int(), 200);
    EXPECT_TRUE(pushedOut->WaitClosed(1000ms));
    EXPECT_TRUE(pushedOut->Received().empty());
  }
}

TEST_F(CustomServerTest, ListensOnSeveralAddressesIncludingIpv6) {
  Options options;
  options.listen = {{"127.0.0.1", 0}, {"127.0.0.2", 0}, {"::1", 0}};
  try {
    StartServer(options);
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  const auto addresses = server_->LocalAddresses();
  ASSERT_EQ(addresses.size(), 3u);
  for (const auto& a : addresses) {
    TestClient client;
    ASSERT_TRUE(client.Connect(a.address, a.port)) << FormatListenAddress(a);
    client.Send(Get("/"));
    const auto r = client.ReadResponse();
    ASSERT_TRUE(r) << FormatListenAddress(a);
    EXPECT_EQ(r->result_int(), 200);
  }
}

TEST_F(CustomServerTest, PortInUseIsReportedWithTheAddress) {
  Options first;
  StartServer(first);
  Options second;
  second.listen = {{"127.0.0.1", port_}};
  second.threads = 1;
  Server other(second, sink_);
  try {
    other.Start();
    FAIL() << "bound a port that is in use";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port_)), std::string::npos)
        << e.what();
  }
}

// Random bytes and cut-off requests on many connections, then a good
// request: the server must still answer, and hold no connection for long.
TEST_P(SlotsTest, SurvivesGarbage) {
  Options options;
  options.timeout = 300ms;
  StartServer(options);
  std::mt19937 random(12345);
  const std::string pieces[] = {"GET ",
                                "/",
                                " HTTP/1.1\r\n",
                                "Host: a\r\n",
                                "\r\n",
                                "Content-Length: 99\r\n",
                                "Transfer-Encoding: chunked\r\n",
                                "ffffffffffffffff\r\n",
                                ":",
                                "\0",
                                "\xff",
                                "\n"};
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 200; ++i) {
    std::string junk;
    const int n = static_cast<int>(random() % 12);
    for (int k = 0; k < n; ++k) {
      if (random() % 2) {
        junk += pieces[random() % std::size(pieces)];
      } else {
        junk += static_cast<char>(random() % 256);
      }
    }
    auto client = Connect();
    client->Send(junk);
    if (random() % 2) {
      client->Close();
    } else {
      clients.push_back(std::move(client));
    }
  }
  EXPECT_EQ(Exchange(kZelvaneRequest).result_int(), 200);
  for (auto& client : clients) EXPECT_TRUE(client->WaitClosed(3000ms));
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (server_->OpenConnections() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server_->OpenConnections(), 0u);
}

}  // namespace
}  // namespace timeserver

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/HttpMessage.h"

namespace {

using Kind = net::HttpFraming::Kind;

TEST(HttpRequest, FirstRequestIsTheFixedFourLines) {
  net::HttpRequest request;
  request.target = "/time/scripts/clock-8/runner.php?tz=europe_bucharest";
  request.host = "time.example.org";
  EXPECT_EQ(net::RequestBytes(request),
            "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
            "Host: time.example.org\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(HttpRequest, FurtherRequestCarriesItsFieldsAndKeepsTheConnection) {
  net::HttpRequest request;
  request.method = "HEAD";
  request.target = "/";
  request.host = "h";
  request.fields = {"Cache-Control: no-cache", "Pragma: no-cache"};
  request.keepAlive = true;
  EXPECT_EQ(net::RequestBytes(request),
            "HEAD / HTTP/1.1\r\nHost: h\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
            "Connection: keep-alive\r\n\r\n");
}

TEST(HttpHead, StatusLinesAndFields) {
  struct Case {
    const char* bytes;
    int status;  // 0: no head
    int minor;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200, 1},
      {"HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nbody", 404, 0},
      {"HTTP/1.1 204\r\n\r\n", 204, 1},            // the reason may be missing
      {"HTTP/1.1 200 OK\n\n", 200, 1},             // bare line feeds
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", 0, 0},  // the empty line has not come
      {"HTTP/2 200 OK\r\n\r\n", 0, 0},
      {"HTTP/1.1 20 OK\r\n\r\n", 0, 0},
      {"HTTP/1.1 2000 OK\r\n\r\n", 0, 0},
      {"<script>parseFloat(1))</script>", 0, 0},  // the page alone
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::optional<net::HttpHead> head = net::ParseHead(c.bytes);
    ASSERT_EQ(head.has_value(), c.status != 0);
    if (!head) continue;
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->minorVersion, c.minor);
  }
}

TEST(HttpHead, FieldsMatchInAnyCaseWithoutTheirBlanks) {
  const std::string bytes =
      "HTTP/1.1 200 OK\r\ncontent-LENGTH:  12 \r\nX-A: 1\r\nbroken line\r\nX-A:2\r\n\r\nrest";
  const auto head = net::ParseHead(bytes);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Field("Content-Length"), "12");
  EXPECT_EQ(head->Fields("x-a"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_FALSE(head->Field("Date"));
  EXPECT_EQ(bytes.substr(head->length), "rest");
}

TEST(HttpFraming, HowTheBodyEnds) {
  struct Case {
    const char* fields;
    int status;
    bool toHead;
    Kind kind;
    std::size_t length;
    bool keeps;  // on HTTP/1.1
  };
  const Case cases[] = {
      {"Content-Length: 10\r\n", 200, false, Kind::Length, 10, true},
      {"Content-Length: 10\r\nContent-Length: 10\r\n", 200, false, Kind::Length, 10, true},
      {"Content-Length: 10\r\nContent-Length: 11\r\n", 200, false, Kind::UntilClose, 0, false},
      {"Content-Length: -1\r\n", 200, false, Kind::UntilClose, 0, false},
      {"Content-Length: 1x\r\n", 200, false, Kind::UntilClose, 0, false},
      {"Transfer-Encoding: chunked\r\nContent-Length: 10\r\n", 200, false, Kind::Chunked, 0, true},
      {"Transfer-Encoding: gzip, Chunked\r\n", 200, false, Kind::Chunked, 0, true},
      {"Transfer-Encoding: chunked, gzip\r\n", 200, false, Kind::UntilClose, 0, false},
      {"", 200, false, Kind::UntilClose, 0, false},
      {"Content-Length: 10\r\n", 200, true, Kind::None, 0, true},  // a reply to HEAD
      {"", 204, false, Kind::None, 0, true},
      {"", 304, false, Kind::None, 0, true},
      {"Content-Length: 10\r\nConnection: close\r\n", 200, false, Kind::Length, 10, false},
      {"Content-Length: 10\r\nConnection: Keep-Alive, Close\r\n", 200, false, Kind::Length, 10,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string bytes = "HTTP/1.1 " + std::to_string(c.status) + " X\r\n" + c.fields + "\r\n";
    const auto head = net::ParseHead(bytes);
    ASSERT_TRUE(head);
    const net::HttpFraming framing = net::FramingOf(*head, c.toHead);
    EXPECT_EQ(framing.kind, c.kind);
    EXPECT_EQ(framing.length, c.length);
    EXPECT_EQ(net::KeepsConnection(*head, framing), c.keeps);
  }
}

TEST(HttpFraming, OldVersionKeepsTheConnectionOnlyWhenAsked) {
  for (const auto& [fields, keeps] :
       {std::pair{"Content-Length: 1\r\n", false},
        std::pair{"Content-Length: 1\r\nConnection: keep-alive\r\n", true}}) {
    const auto head = net::ParseHead(std::string("HTTP/1.0 200 OK\r\n") + fields + "\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(net::KeepsConnection(*head, net::FramingOf(*head, false)), keeps) << fields;
  }
}

TEST(HttpFraming, CompleteOnlyOnceTheFramedBodyIsAllThere) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  const auto parsed = net::ParseHead(head);
  ASSERT_TRUE(parsed);
  const net::HttpFraming framing = net::FramingOf(*parsed, false);
  EXPECT_FALSE(net::CompleteLength(head + "1234", *parsed, framing));
  EXPECT_EQ(net::CompleteLength(head + "12345", *parsed, framing), head.size() + 5);
  EXPECT_EQ(net::CompleteLength(head + "12345HTTP", *parsed, framing), head.size() + 5);
}

TEST(Chunked, DecodesWhatIsWholeAndWellFormed) {
  struct Case {
    const char* body;
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {"5\r\npars\n\r\n6;ext=1\r\neFloat\r\n0\r\n\r\n", "pars\neFloat"},
      {"A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "0123456789"},
      {"0\r\n\r\n", ""},
      {"5\r\npars", std::nullopt},                 // cut in a chunk
      {"5\r\npars\n\r\n0\r\n", std::nullopt},      // no end of the trailer
      {"5\r\nparsXY\r\n0\r\n\r\n", std::nullopt},  // a chunk longer than it says
      {"g\r\nx\r\n0\r\n\r\n", std::nullopt},       // no hexadecimal size
      {"fffffffffffffffff\r\n", std::nullopt},     // a size beyond any reply
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(net::DecodeChunked(c.body), c.data);
  }
}

TEST(Chunked, EndFoundByteByByteIsTheEndOfOneWalk) {
  // A reader that takes up where it left off must not skip what it has not
  // yet seen whole: fed one more byte at a time (bytes of the next reply
  // after it), it finds the end exactly where a walk of the whole body does.
  for (const std::string body : {"5\r\npars\n\r\n6;ext=1\r\neFloat\r\n0\r\n\r\n",
                                 "A\r\n0123456789\r\n0\r\nT: x\r\n\r\n", "0\r\n\r\n"}) {
    SCOPED_TRACE(body);
    const std::string bytes = body + "HTTP/1.1 200 OK\r\n";
    net::ChunkedEnd end;
    std::optional<std::size_t> found;
    std::size_t given = 0;
    while (!found && given < bytes.size())
      found = end.Find(std::string_view(bytes).substr(0, ++given));
    EXPECT_EQ(found, body.size());
    EXPECT_EQ(given, body.size());
  }
}

}  // namespace

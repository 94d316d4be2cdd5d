#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "RequestStream.h"

namespace timeserver {
namespace {

struct Seen {
  int status;
  bool keepAlive;
  bool mayHaveMore;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.status << (s.keepAlive ? " keep" : " close")
             << (s.mayHaveMore ? " more" : "") << "}";
}

// Feeds `bytes` as a connection does, `cut` bytes per read, and collects the
// replies up to the first one that closes.
std::vector<Seen> Feed(const std::string& bytes, std::size_t cut) {
  RequestStream stream;
  std::array<char, RequestStream::kScratchSize> scratch;
  std::vector<Seen> seen;
  std::size_t at = 0;
  while (at < bytes.size()) {
    stream.Load(scratch.data());
    const std::size_t n = std::min({cut, bytes.size() - at, stream.RoomSize()});
    std::copy_n(bytes.data() + at, n, stream.Room());
    stream.Commit(n);
    at += n;
    while (const auto v = stream.Next()) {
      seen.push_back({static_cast<int>(v->status), v->keepAlive, v->mayHaveMore});
      if (!v->keepAlive) return seen;
    }
    stream.Unload();  // as between two reads: the scratch area is shared
    std::fill(scratch.begin(), scratch.end(), '#');
  }
  return seen;
}

TEST(RequestStream, SameRepliesHoweverTheBytesAreCut) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const struct {
    std::string bytes;
    std::vector<Seen> replies;
  } cases[] = {
      {get + get + "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
       {{200, true, false}, {200, true, false}, {200, false, false}}},
      {"GET / HTTP/1.0\r\n\r\n", {{200, false, false}}},
      {"HEAD /x HTTP/1.1\r\nHost: a\r\n\r\n", {{404, true, false}}},
      // A counted body is skipped, unparsed, whatever it holds.
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n0\r\nh\r\n\r\nxx" + get,
       {{405, true, false}, {200, true, false}}},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 70000\r\n\r\n", {{413, false, true}}},
      // Chunks are never parsed.
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nh",
       {{200, false, true}}},
      {"T t HTTP/1.1\r\nTransfer-Encoding:chunked\r\n\r\n0\r\nh", {{400, false, true}}},
      {"GET / HTTP/1.1\r\n\r\n", {{400, false, true}}},
      {"GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(kHeadLimit, 'x') + "\r\n\r\n",
       {{431, false, true}}},
      {"GET /" + std::string(kHeadLimit, 'x') + " HTTP/1.1\r\n", {{431, false, true}}},
      // The whole head counts: a line and fields each below the bound, not together.
      {"GET /" + std::string(kHeadLimit / 2, 'x') +
           " HTTP/1.1\r\nHost: a\r\nX: " + std::string(kHeadLimit / 2, 'y') + "\r\n\r\n",
       {{431, false, true}}},
      {"GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(kHeadLimit - 40, 'x') + "\r\n\r\n",
       {{200, true, false}}},
  };
  for (const auto& c : cases) {
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100000}}) {
      EXPECT_EQ(Feed(c.bytes, cut), c.replies) << "cut " << cut << ": " << c.bytes.substr(0, 60);
    }
  }
  // A closing request with more read behind it: drain before closing.
  EXPECT_EQ(Feed("GET / HTTP/1.0\r\n\r\n" + get, 1000), (std::vector<Seen>{{200, false, true}}));
}

TEST(RequestStream, PartialRequestAndItsLine) {
  RequestStream stream;
  std::array<char, RequestStream::kScratchSize> scratch;
  EXPECT_FALSE(stream.Started());
  const std::string part = "GET /?b HTTP/1.1\r\nHo";
  stream.Load(scratch.data());
  std::copy(part.begin(), part.end(), stream.Room());
  stream.Commit(part.size());
  EXPECT_FALSE(stream.Next());
  stream.Unload();
  EXPECT_TRUE(stream.Started());  // a 408 is due if it stops here
  EXPECT_TRUE(stream.HasUnparsed());

  const std::string rest = "st: a\r\n\r\n";
  stream.Load(scratch.data());
  std::copy(rest.begin(), rest.end(), stream.Room());
  stream.Commit(rest.size());
  const auto v = stream.Next();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, Status::kOk);
  EXPECT_EQ(stream.RequestLine(), "GET /?b HTTP/1.1");
  EXPECT_FALSE(stream.Next());
  stream.Unload();
  EXPECT_FALSE(stream.Started());  // idle now: no 408, just a close
  EXPECT_FALSE(stream.HasUnparsed());
}

}  // namespace
}  // namespace timeserver

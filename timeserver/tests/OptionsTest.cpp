#include <gtest/gtest.h>

#include "Options.h"

namespace timeserver {
namespace {

Options Parse(std::vector<std::string_view> args) {
  return ParseOptions(args);
}

TEST(Options, DefaultsListenOnLoopback8080Only) {
  const Options o = Parse({});
  ASSERT_EQ(o.listen.size(), 1u);
  EXPECT_EQ(FormatListenAddress(o.listen[0]), "127.0.0.1:8080");
  EXPECT_EQ(o.timeout, std::chrono::seconds(10));
  EXPECT_EQ(o.maxConnections, 0u);  // as many as the descriptor limit allows
  EXPECT_GE(o.threads, 1u);
  // --help tells the same defaults.
  EXPECT_NE(UsageText().find("(default 127.0.0.1:8080)"), std::string_view::npos) << UsageText();
  EXPECT_NE(UsageText().find("(default 10, "), std::string_view::npos) << UsageText();
}

TEST(Options, ConnectionCapFollowsTheDescriptorLimit) {
  const struct {
    std::uint64_t files;
    std::size_t listening;
    std::size_t cap;
  } cases[] = {
      {20000, 4, 20000 - 64 - 4},  // room kept for listeners, the log, the loops
      {1024, 16, 1024 - 64 - 16},
      {70, 8, 16},  // a tiny limit still serves a few
      {0, 1, 16},
      {~0ull, 1, 1000000},  // unlimited: the parser's own bound
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionCapForFiles(c.files, c.listening), c.cap) << c.files;
  }
  // What the start-up asks of the limit for N connections gives a cap of N.
  for (const std::size_t n : {16u, 1000u, 1000000u}) {
    EXPECT_EQ(ConnectionCapForFiles(FilesForConnections(n, 8), 8), n) << n;
  }
}

TEST(Options, EveryOptionInBothSpellings) {
  const Options o = Parse({"--listen", "[::1]:0", "--listen=0.0.0.0:80", "--timeout", "0.25",
                           "--max-connections=7", "--threads", "3"});
  ASSERT_EQ(o.listen.size(), 2u);
  EXPECT_EQ(FormatListenAddress(o.listen[0]), "[::1]:0");
  EXPECT_EQ(FormatListenAddress(o.listen[1]), "0.0.0.0:80");
  EXPECT_EQ(o.timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(o.maxConnections, 7u);
  EXPECT_EQ(o.threads, 3u);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(Options, SigningOptions) {
  const Options plain = Parse({});
  EXPECT_EQ(plain.signingKey, "");
  EXPECT_EQ(plain.uncertaintyMs, 100u);
  const Options o = Parse({"--signing-key", "/etc/zelvane/key.pem", "--uncertainty=250"});
  EXPECT_EQ(o.signingKey, "/etc/zelvane/key.pem");
  EXPECT_EQ(o.uncertaintyMs, 250u);
  EXPECT_FALSE(o.printPublicKey);
  EXPECT_TRUE(Parse({"--signing-key=k.pem", "--print-public-key"}).printPublicKey);
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"--print-public-key"},
        {"--signing-key="},
        {"--signing-key", "k", "--uncertainty", "0"},
        {"--uncertainty", "60001"},
        {"--print-public-key=yes", "--signing-key", "k"}}) {
    EXPECT_THROW(Parse(args), UsageError) << args[0];
  }
}

TEST(Options, ListenAddressForms) {
  const struct {
    const char* text;
    const char* formatted;  // nullptr: refused
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"[::]:65535", "[::]:65535"},
      {"[0:0:0:0:0:0:0:1]:1", "[::1]:1"},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:-1", nullptr},
      {"127.0.0.1:80x", nullptr},
      {"127.0.0.1", nullptr},
      {"::1:8080", nullptr},
      {"[::1]8080", nullptr},
      {"[::1", nullptr},
      {"[127.0.0.1]:80", nullptr},
      {"localhost:8080", nullptr},  // numeric only: no name lookups
      {":8080", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.formatted) {
      EXPECT_EQ(FormatListenAddress(ParseListenAddress(c.text)), c.formatted) << c.text;
    } else {
      EXPECT_THROW(ParseListenAddress(c.text), UsageError) << c.text;
    }
  }
}

TEST(Options, RefusesBadValues) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--listen"},
      {"--timeout", "0"},
      {"--timeout", "-1"},
      {"--timeout", "1e3"},
      {"--timeout", "inf"},
      {"--timeout", "."},
      {"--timeout", "1.2.3"},
      {"--timeout", "100000"},
      {"--max-connections", "0"},
      {"--max-connections", "12abc"},
      {"--max-connections", "99999999999999999999999"},
      {"--threads", "257"},
      {"--help=yes"},
      {"--verbose"},
      {"extra"},
  };
  for (const auto& args : cases) {
    EXPECT_THROW(Parse(args), UsageError) << args[0] << (args.size() > 1 ? args[1] : "");
  }
}

// The message names the option as written, without its value; an
// unknown argument is quoted whole. A value is taken from the next
// argument whatever it looks like.
TEST(Options, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--threads"}, "--threads wants a value"},
      {{"--threads=4", "--timeout"}, "--timeout wants a value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--help="}, "--help takes no value"},
      {{"--verbose=1"}, "unknown argument '--verbose=1'"},
      {{"-h=1"}, "unknown argument '-h=1'"},
      {{"--help", "-x"}, "unknown argument '-x'"},
      {{"--max-connections=0"},
       "--max-connections wants a whole number from 1 to 1000000, not '0'"},
      {{"--threads", "--help"}, "--threads wants a whole number from 1 to 256, not '--help'"},
      {{"--timeout="}, "--timeout wants seconds from 0.001 to 86400, not ''"},
      {{"--listen=", "--help"}, "--listen '': expected ADDR:PORT"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace timeserver

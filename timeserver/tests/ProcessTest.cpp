// The program as its users run it: a child process on loopback.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestClient.h"

namespace timeserver {
namespace {

using namespace std::chrono_literals;
using testing::TestClient;

// A child zelvane-timeserver with its standard output and error on pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(TIMESERVER_EXE));
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TIMESERVER_EXE, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Reads standard output until `lines` lines have come, or the limit.
  std::string ReadLines(int lines, std::chrono::milliseconds limit = 5000ms) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::count(text.begin(), text.end(), '\n') < lines &&
           std::chrono::steady_clock::now() < deadline) {
      if (ReadSome(out_, text, 50) == Read::kEnd) break;
    }
    return text;
  }

  // Everything on standard error once the process has ended.
  std::string ErrorText() {
    std::string text;
    while (ReadSome(err_, text, 1000) == Read::kData) {
    }
    return text;
  }

  // The exit status after the process ended by itself within the limit.
  std::optional<int> Wait(std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  void Signal(int signal) { kill(pid_, signal); }
  bool Started() const { return pid_ > 0; }

 private:
  enum class Read { kData, kNothingYet, kEnd };

  // Appends what comes within `ms`.
  static Read ReadSome(int fd, std::string& text, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return Read::kNothingYet;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return Read::kEnd;
    text.append(buffer, static_cast<std::size_t>(n));
    return Read::kData;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::optional<int> status_;
};

std::vector<unsigned short> Ports(const std::string& lines) {
  std::vector<unsigned short> ports;
  const std::regex line(R"(listening on 127\.0\.0\.1:(\d+)\n)");
  for (auto it = std::sregex_iterator(lines.begin(), lines.end(), line);
       it != std::sregex_iterator(); ++it) {
    ports.push_back(static_cast<unsigned short>(std::stoi((*it)[1].str())));
  }
  return ports;
}

TEST(Process, ServesEveryListenerAndEndsWithZeroOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    Child child({"--listen", "127.0.0.1:0", "--listen=127.0.0.1:0", "--threads", "2"});
    ASSERT_TRUE(child.Started());
    const std::string lines = child.ReadLines(2);
    const auto ports = Ports(lines);
    ASSERT_EQ(ports.size(), 2u) << lines;
    EXPECT_NE(ports[0], ports[1]);
    for (unsigned short port : ports) {
      TestClient client;
      ASSERT_TRUE(client.Connect("127.0.0.1", port));
      client.Send(
          "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
          "Host: localhost\r\nConnection: close\r\n\r\n");
      ASSERT_TRUE(client.WaitClosed());
      EXPECT_NE(client.Received().find("parseFloat("), std::string::npos);
    }
    child.Signal(signal);
    EXPECT_EQ(child.Wait(), 0) << "signal " << signal;
    // Both requests logged, even though the log is written in blocks.
    const std::string log = child.ErrorText();
    const std::regex request(
        R"re(127\.0\.0\.1 - - \[[^\]]+\] "GET /time/scripts/clock-8/runner\.php\?tz=europe_bucharest HTTP/1\.1" 200 \d+\n)re");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), request),
                            std::sregex_iterator()),
              2)
        << log;
  }
}

// Nobody reads standard error: once the pipe is full, log lines are
// dropped, and requests and signals are served as ever.
TEST(Process, AStandardErrorNobodyReadsStopsNeitherServingNorSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    Child child({"--listen", "127.0.0.1:0", "--threads", "2"});
    ASSERT_TRUE(child.Started());
    const auto ports = Ports(child.ReadLines(1));
    ASSERT_EQ(ports.size(), 1u);
    // A pipe holds 64 KiB, some 550 lines: many times that, on kept-alive
    // connections and on new ones.
    TestClient kept;
    ASSERT_TRUE(kept.Connect("127.0.0.1", ports[0]));
    int answered = 0;
    for (int i = 0; i < 4000; ++i) {
      kept.Send("GET /?" + std::to_string(i) + " HTTP/1.1\r\nHost: a\r\n\r\n");
      if (kept.ReadResponse(false, 2000ms)) ++answered;
    }
    EXPECT_EQ(answered, 4000);
    for (int i = 0; i < 300; ++i) {
      TestClient client;
      ASSERT_TRUE(client.Connect("127.0.0.1", ports[0]));
      client.Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
      ASSERT_TRUE(client.ReadResponse(false, 2000ms)) << "request " << i;
    }
    [[maybe_unused]] const auto start = std::chrono::steady_clock::now();
    child.Signal(signal);
    EXPECT_EQ(child.Wait(2000ms), 0) << "signal " << signal;
#ifndef __SANITIZE_THREAD__
    // The second is the built server's; under ThreadSanitizer the process's
    // own end (its checks of every thread's history) takes about as long
    // again, so there it only has to end, which the wait above shows.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "signal " << signal;
#endif
  }
}

TEST(Process, CommandLineOutcomes) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* output;  // expected on standard output, or nullptr
  } cases[] = {
      {{"--help"}, 0, "Usage: zelvane-timeserver"},
      {{"--version"}, 0, "zelvane-timeserver " ZELVANE_VERSION "\n"},
      {{"--bogus"}, 2, nullptr},
      {{"--listen", "nowhere"}, 2, nullptr},
      {{"--listen", "192.0.2.1:0"}, 1, nullptr},  // not an address of this host: bind fails
      {{"--print-public-key"}, 2, nullptr},       // of no key
      {{"--signing-key", "/nonexistent/key.pem"}, 1, nullptr},
  };
  for (const auto& c : cases) {
    Child child(c.args);
    const std::string out = child.ReadLines(1, 2000ms);
    EXPECT_EQ(child.Wait(), c.status) << c.args[0];
    if (c.output) {
      EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
    } else {
      EXPECT_EQ(out, "");
      EXPECT_NE(child.ErrorText().find("zelvane-timeserver: "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace timeserver

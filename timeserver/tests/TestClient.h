#pragma once
// A blocking HTTP client for the tests, with a bound on every wait. Replies
// are read with Beast's own parser, so framing mistakes of the server show.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace timeserver::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;

class TestClient {
 public:
  TestClient() = default;

  bool Connect(const std::string& address, unsigned short port) {
    boost::system::error_code ec;
    bool done = false;
    socket_.async_connect({asio::ip::make_address(address), port},
                          [&](boost::system::error_code e) {
                            ec = e;
                            done = true;
                          });
    RunUntil(done, 2s);
    if (!done || ec) return false;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);  // each Send its own segment
    return true;
  }

  void Send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  }

  /// False once the server has reset the connection (it closed it while
  /// bytes were still coming).
  bool TrySend(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  /// Reads until `done(received)` or the end of the stream or `limit`.
  template <class Pred>
  void ReadUntil(Pred done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_ && !done(received_) && std::chrono::steady_clock::now() < deadline) {
      bool finished = false;
      socket_.async_read_some(asio::buffer(chunk_),
                              [&](boost::system::error_code ec, std::size_t n) {
                                finished = true;
                                if (ec == asio::error::operation_aborted) {
                                  // our own cancel at the time limit
                                } else if (ec) {
                                  closed_ = true;
                                  reset_ = ec != asio::error::eof;
                                } else {
                                  received_.append(chunk_, n);
                                }
                              });
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (!RunUntil(finished, std::max(left, 1ms))) {
        socket_.cancel();
        RunUntil(finished, 1s);
        return;
      }
    }
  }

  /// One reply from the stream; nothing when none came whole in time.
  /// `head`: it answers a HEAD request, so it has no body.
  std::optional<Response> ReadResponse(bool head = false,
                                       std::chrono::milliseconds limit = 3000ms) {
    std::optional<Response> result;
    std::size_t used = 0;
    ReadUntil(
        [&](const std::string& data) {
          http::response_parser<http::string_body> parser;
          parser.skip(head);
          parser.eager(true);
          boost::system::error_code ec;
          used = parser.put(asio::buffer(data), ec);
          if (!ec && parser.is_done()) {
            result = parser.release();
            return true;
          }
          return false;
        },
        limit);
    if (result) received_.erase(0, used);
    return result;
  }

  /// True once the server has ended the connection (read returns end or reset).
  bool WaitClosed(std::chrono::milliseconds limit = 3000ms) {
    ReadUntil([](const std::string&) { return false; }, limit);
    return closed_;
  }

  const std::string& Received() const { return received_; }
  void Clear() { received_.clear(); }
  bool Closed() const { return closed_; }
  bool WasReset() const { return reset_; }
  void Close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  bool RunUntil(bool& flag, std::chrono::milliseconds limit) {
    context_.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag && std::chrono::steady_clock::now() < deadline) {
      context_.run_one_until(deadline);
    }
    return flag;
  }

  asio::io_context context_;
  asio::ip::tcp::socket socket_{context_};
  char chunk_[4096];
  std::string received_;
  bool closed_ = false;
  bool reset_ = false;
};

}  // namespace timeserver::testing

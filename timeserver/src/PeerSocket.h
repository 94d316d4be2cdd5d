#pragma once
// A connection's socket: non-blocking reads and writes made straight on
// it, and the Asio socket the event loop waits on. On Linux the socket
// comes from accept4 as a bare descriptor and is made known to the loop
// only when a wait needs it: most connections are answered as they are
// accepted and never do (PeerSocket_posix.cpp). On Windows it is an Asio
// socket of the worker's loop from the start (PeerSocket_win32.cpp).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

namespace timeserver {

#ifdef _WIN32
using AcceptedSocket = boost::asio::ip::tcp::socket;
#else
/// A descriptor that accept gave, closed with this object unless taken.
class AcceptedSocket {
 public:
  AcceptedSocket(int fd, bool v6) : fd_(fd), v6_(v6) {}
  AcceptedSocket(AcceptedSocket&& other) noexcept;
  AcceptedSocket& operator=(AcceptedSocket&&) = delete;
  ~AcceptedSocket();
  /// The descriptor, now the caller's to close.
  int Take();
  bool V6() const { return v6_; }

 private:
  int fd_;
  bool v6_;
};
#endif

class PeerSocket {
 public:
  PeerSocket(boost::asio::io_context& context, AcceptedSocket accepted);
  ~PeerSocket() { Close(); }
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;

  /// Readies the socket for the calls below; false: it can't be used.
  bool Prepare();

  // Bytes moved, 0 at the end of the stream, kWouldBlock or kFailed.
  static constexpr std::ptrdiff_t kWouldBlock = -1, kFailed = -2;
  std::ptrdiff_t Receive(char* data, std::size_t size);
  /// `last`: the end of our side follows at once, and may go in the same
  /// segment.
  std::ptrdiff_t Send(const char* data, std::size_t size, bool last);
  /// Ends our side of the connection; false when that failed.
  bool ShutdownSend();
  /// The socket as the event loop knows it, to wait on; nullptr when it
  /// can't be made known.
  boost::asio::ip::tcp::socket* ForWaits();
  /// Closes the socket; also more than once.
  void Close();
#ifndef _WIN32
  /// The descriptor the calls go to; -1 once closed.
  int Descriptor() const {
    return fd_;
  }
#endif

 private:
  boost::asio::ip::tcp::socket socket_;
  // POSIX: the descriptor the calls go to, until it is closed (-1), and
  // its family, to hand it to the loop. Windows has no use for them.
  [[maybe_unused]] int fd_ = -1;
  [[maybe_unused]] bool v6_ = false;
};

}  // namespace timeserver

#pragma once
// Linux: a worker's own epoll set for its connections' sockets, which its
// event loop watches as one descriptor. A socket goes in once, edge-
// triggered, and stays until it closes; a socket costs only the read of
// the bytes that came. Asio's read on a socket tries a read of its own
// each time a wait starts, which after a reply finds nothing (a third call
// a request beside the read and the send), and its wait for readiness
// re-arms the descriptor (epoll_ctl) each time. The set's own wait re-arms
// too, so a busy worker asks the set again before it goes back to the
// loop: the sockets that became ready while it served the last ones.

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace timeserver {

class Connection;

class ReadyWatch {
 public:
  /// Throws std::system_error when the set can't be made.
  explicit ReadyWatch(boost::asio::io_context& context);
  ReadyWatch(const ReadyWatch&) = delete;
  ReadyWatch& operator=(const ReadyWatch&) = delete;

  /// From now on calls connection.OnReadable() on the loop's thread each
  /// time bytes, the end of the stream or an error come on `fd`, until
  /// `fd` closes. The connection must outlive its descriptor. False when
  /// the socket can't be added.
  bool Add(int fd, Connection& connection);

 private:
  void Await();
  void OnReady();

  boost::asio::posix::stream_descriptor set_;
};

}  // namespace timeserver

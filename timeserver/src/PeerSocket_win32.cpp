#include "PeerSocket.h"

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The acceptor made it a socket of the worker's loop already.
PeerSocket::PeerSocket(asio::io_context&, AcceptedSocket accepted) : socket_(std::move(accepted)) {}

bool PeerSocket::Prepare() {
  error_code ec;
  socket_.non_blocking(true, ec);
  return !ec;
}

std::ptrdiff_t PeerSocket::Receive(char* data, std::size_t size) {
  error_code ec;
  const std::size_t n = socket_.read_some(asio::buffer(data, size), ec);
  if (!ec) return static_cast<std::ptrdiff_t>(n);
  if (ec == asio::error::would_block) return kWouldBlock;
  return ec == asio::error::eof ? 0 : kFailed;
}

// Windows has no MSG_MORE: the end of our side goes in a segment of its own.
std::ptrdiff_t PeerSocket::Send(const char* data, std::size_t size, bool) {
  error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(data, size), ec);
  if (!ec) return static_cast<std::ptrdiff_t>(n);
  return ec == asio::error::would_block ? kWouldBlock : kFailed;
}

bool PeerSocket::ShutdownSend() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  return !ec;
}

tcp::socket* PeerSocket::ForWaits() {
  return socket_.is_open() ? &socket_ : nullptr;
}

void PeerSocket::Close() {
  error_code ignored;
  if (socket_.is_open()) socket_.close(ignored);
}

}  // namespace timeserver

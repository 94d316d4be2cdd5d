#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "PeerSocket.h"

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

AcceptedSocket::AcceptedSocket(AcceptedSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), v6_(other.v6_) {}

AcceptedSocket::~AcceptedSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int AcceptedSocket::Take() {
  return std::exchange(fd_, -1);
}

PeerSocket::PeerSocket(asio::io_context& context, AcceptedSocket accepted)
    : socket_(context), fd_(accepted.Take()), v6_(accepted.V6()) {}

// accept4 gave it non-blocking already.
bool PeerSocket::Prepare() {
  return fd_ >= 0;
}

std::ptrdiff_t PeerSocket::Receive(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_, data, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

std::ptrdiff_t PeerSocket::Send(const char* data, std::size_t size, bool last) {
  for (;;) {
    // The last reply waits for the end of our side (which follows at once),
    // so that both go in one segment.
    const ssize_t n = ::send(fd_, data, size, last ? MSG_NOSIGNAL | MSG_MORE : MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

bool PeerSocket::ShutdownSend() {
  return ::shutdown(fd_, SHUT_WR) == 0;
}

tcp::socket* PeerSocket::ForWaits() {
  if (!socket_.is_open()) {
    boost::system::error_code ec;
    socket_.assign(v6_ ? tcp::v6() : tcp::v4(), fd_, ec);
    if (ec) return nullptr;
  }
  return &socket_;
}

// Once the loop knows the descriptor, its socket closes it (and forgets
// it in the loop); before, it is closed here.
void PeerSocket::Close() {
  if (fd_ < 0) return;
  if (socket_.is_open()) {
    boost::system::error_code ignored;
    socket_.close(ignored);
  } else {
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace timeserver

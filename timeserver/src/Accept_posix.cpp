// Accepting on Linux and other POSIX systems: accept4 in batches, on each
// worker's own listening socket where the port can be shared, else on the
// one socket of the accept thread, handing connections round.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>

#include "Listeners.h"

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Connections taken from the backlog in one go, before any is served:
// meanwhile their requests arrive, and most are then answered without
// ever waiting in the event loop.
constexpr int kAcceptBatch = 32;

#ifdef SO_REUSEPORT
void SharePort(tcp::acceptor& acceptor, error_code& ec) {
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
}
#else
void SharePort(tcp::acceptor&, error_code& ec) {
  ec = asio::error::operation_not_supported;
}
#endif

// A connection is handed over once its first bytes are there (or after
// about a second without): most are then answered as they are accepted,
// without ever waiting in the event loop, and a flood of connections that
// send nothing does not take slots. Linux only; elsewhere every
// connection is handed over at once.
#ifdef TCP_DEFER_ACCEPT
void DeferAccept(tcp::acceptor& acceptor) {
  const int deferSeconds = 1;
  ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds,
               sizeof deferSeconds);
}
#else
void DeferAccept(tcp::acceptor&) {}
#endif

struct Accepted {
  int fd;
  sockaddr_storage peer;
};

asio::ip::address PeerAddress(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    return asio::ip::address_v4(ntohl(a.sin_addr.s_addr));
  }
  if (from.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &a.sin6_addr, bytes.size());
    return asio::ip::address_v6(bytes, a.sin6_scope_id);
  }
  return {};
}

AcceptedSocket Socket(const Accepted& accepted) {
  return AcceptedSocket(accepted.fd, accepted.peer.ss_family == AF_INET6);
}

// What one round of accepting took.
struct AcceptRound {
  int count = 0;      // connections at the start of the batch, each with its slot
  bool full = false;  // the next one found no slot; it is in the batch after them
  int error = 0;      // of the accept that ended the round; 0: the batch is full
};

// accept4 gives non-blocking sockets without further calls, and the
// peer's address with them.
template <typename TakeSlot>
AcceptRound AcceptBatch(int listenFd, Accepted (&batch)[kAcceptBatch], TakeSlot takeSlot) {
  AcceptRound round;
  while (round.count < kAcceptBatch) {
    Accepted& next = batch[round.count];
    socklen_t length = sizeof next.peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&next.peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      round.error = errno;
      break;
    }
    next.fd = fd;
    if (!takeSlot()) {
      round.full = true;
      break;
    }
    ++round.count;
  }
  return round;
}

}  // namespace

#ifdef SO_REUSEPORT
const bool kCanSharePorts = true;
#else
const bool kCanSharePorts = false;
#endif

void Listeners::BindWithOptions(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool shared,
                                error_code& ec) {
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);  // a restart finds the port free
  ec.clear();
  if (shared) SharePort(acceptor, ec);
  if (ec) return;
  // [::] must not claim the IPv4 port too: 0.0.0.0 may be listed as well.
  if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  acceptor.bind(endpoint, ec);
  if (!ec) DeferAccept(acceptor);
  // Accept tries accept4 before it ever waits: it must not block.
  if (!ec) acceptor.non_blocking(true, ec);
}

// A batch from the backlog, each connection with its slot, served once all
// of it is taken; then on, until the backlog is empty.
void Listeners::Accept(Listener& listener) {
  if (stopping_) return;
  Accepted batch[kAcceptBatch];
  const AcceptRound round =
      AcceptBatch(listener.acceptor.native_handle(), batch, [&] { return TakeSlot(listener); });
  if (round.full) {
    // It waits here, unserved, until a slot frees; meanwhile this
    // listener takes nothing more from the backlog.
    const Accepted& next = batch[round.count];
    listener.held.emplace(Held{Socket(next), PeerAddress(next.peer), &NextWorker(listener)});
  }
  for (int i = 0; i < round.count; ++i) {
    Launch(listener, NextWorker(listener), Socket(batch[i]), PeerAddress(batch[i].peer));
  }
  if (stopping_) return;
  if (round.full) return Full(listener);
  if (round.error == EAGAIN || round.error == EWOULDBLOCK) {
    listener.acceptor.async_wait(tcp::acceptor::wait_read, [this, &listener](error_code ec) {
      if (!ec) Accept(listener);
    });
    return;
  }
  if (round.error != 0) {
    return Failed(listener, error_code(round.error, boost::system::system_category()));
  }
  // A full batch: others first, then on, without waiting (nothing would
  // tell us there is more).
  asio::post(listener.context, [this, &listener] { Accept(listener); });
}

}  // namespace timeserver

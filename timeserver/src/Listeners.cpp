#include "Listeners.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <system_error>
#include <utility>

#include "Connection.h"

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
#ifndef _WIN32
// Connections taken from the backlog in one go, before any is served:
// meanwhile their requests arrive, and most are then answered without
// ever waiting in the event loop (Linux's accept path).
constexpr int kAcceptBatch = 32;
#endif

#if defined(SO_REUSEPORT) && !defined(_WIN32)
constexpr bool kSpreadAccept = true;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
#else
constexpr bool kSpreadAccept = false;
#endif

}  // namespace

// One listening socket. Where the system can share a port among sockets
// (SO_REUSEPORT), each worker has its own for every address and keeps
// what it accepts, so accepting scales with the workers; elsewhere one
// socket on the accept thread hands connections round to the workers.
struct Listeners::Listener {
  Listener(asio::io_context& c, Worker* h) : context(c), home(h), acceptor(c), retry(c) {}
  asio::io_context& context;  // the loop all of this listener runs on
  Worker* home;               // the worker it serves, or nullptr: all in turn
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  bool waiting = false;  // for a free slot; this listener's thread only
  // Accepted while no slot was free (the accept thread's listener).
  std::optional<tcp::socket> held;
  Worker* heldWorker = nullptr;
  asio::ip::address heldAddress;
#ifndef _WIN32
  int heldFd = -1;  // accepted while no slot was free
  sockaddr_storage heldPeer{};
  ~Listener() {
    if (heldFd >= 0) ::close(heldFd);
  }
#endif
};

Listeners::Listeners(const Options& options, ConnectionSlots& slots,
                     std::vector<std::unique_ptr<Worker>>& workers, asio::io_context& acceptContext,
                     LogBuffer& acceptLog)
    : options_(options),
      slots_(slots),
      workers_(workers),
      acceptContext_(acceptContext),
      acceptLog_(acceptLog) {}

// Connections that end after this (as their loops go) must not wake a
// listener that is gone.
Listeners::~Listeners() {
  slots_.ForgetWakes();
}

// Opens and binds a socket for `address`; `shared`: with SO_REUSEPORT.
void Listeners::Bind(const ListenAddress& address, tcp::acceptor& acceptor, bool shared) {
  const auto fail = [&](const error_code& ec) {
    throw std::system_error(ec, "cannot listen on " + FormatListenAddress(address));
  };
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(address.address, ec), address.port);
  if (ec) fail(ec);
  if (acceptor.open(endpoint.protocol(), ec)) fail(ec);
#ifdef _WIN32
  // Windows' SO_REUSEADDR would let another program bind the same port.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                      ec);
#else
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
#if defined(SO_REUSEPORT) && !defined(_WIN32)
  if (shared && acceptor.set_option(ReusePort(true), ec)) fail(ec);
#else
  (void)shared;
#endif
  // [::] must not claim the IPv4 port too: 0.0.0.0 may be listed as well.
  if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (acceptor.bind(endpoint, ec)) fail(ec);
#if defined(TCP_DEFER_ACCEPT) && !defined(_WIN32)
  // A connection is handed over once its first bytes are there (or after
  // about a second without): most are then answered as they are accepted,
  // without ever waiting in the event loop, and a flood of connections
  // that send nothing does not take slots.
  const int deferSeconds = 1;
  ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds,
               sizeof deferSeconds);
#endif
}

void Listeners::Open() {
  const auto listen = [&](tcp::acceptor& acceptor, const ListenAddress& address) {
    error_code ec;
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      throw std::system_error(ec, "cannot listen on " + FormatListenAddress(address));
    }
  };
  for (ListenAddress address : options_.listen) {
    if (!kSpreadAccept) {
      listeners_.push_back(std::make_unique<Listener>(acceptContext_, nullptr));
      Bind(address, listeners_.back()->acceptor, false);
      listen(listeners_.back()->acceptor, address);
      address.port = listeners_.back()->acceptor.local_endpoint().port();
    } else {
      // A plain socket first: it fails on a port in use, even by sockets
      // that share theirs, so two servers never split one port; with port 0
      // it picks the port that the shared sockets then take.
      tcp::acceptor probe(acceptContext_);
      Bind(address, probe, false);
      address.port = probe.local_endpoint().port();
      probe.close();
      for (auto& worker : workers_) {
        listeners_.push_back(std::make_unique<Listener>(worker->context, worker.get()));
        Bind(address, listeners_.back()->acceptor, true);
        listen(listeners_.back()->acceptor, address);
      }
    }
    bound_.push_back(address);
  }
}

void Listeners::Start() {
  for (auto& listener : listeners_) {
    Listener* l = listener.get();
    asio::post(l->context, [this, l] { Accept(*l); });
  }
}

void Listeners::Failed(Listener& listener, const error_code& ec) {
  // Out of descriptors or memory: wait a little rather than spin on an
  // error that is still there.
  LogBuffer& log = listener.home ? listener.home->log : acceptLog_;
  log.AddNote("accept: " + ec.message());
  log.Flush();
  listener.retry.expires_after(kAcceptRetryDelay);
  listener.retry.async_wait([this, &listener](error_code e) {
    if (!e) Accept(listener);
  });
}

// Everything of a listener runs on its own loop's thread.
void Listeners::Accept(Listener& listener) {
  if (stopping_) return;
#ifndef _WIN32
  if (listener.home) {
    listener.acceptor.async_wait(tcp::acceptor::wait_read, [this, &listener](error_code ec) {
      if (stopping_ || ec) return;
      AcceptSome(listener);
    });
    return;
  }
#endif
  // One socket handing connections round (Windows). A slot is taken once
  // a connection is there, so that the cap holds for what is served, and
  // none is pushed out for a client that never comes.
  Worker& worker = *workers_[nextWorker_++ % workers_.size()];
  auto peer = std::make_shared<tcp::endpoint>();
  listener.acceptor.async_accept(
      worker.context, *peer, [this, &listener, &worker, peer](error_code ec, tcp::socket socket) {
        if (stopping_ || ec == asio::error::operation_aborted) return;
        if (ec == asio::error::connection_aborted) return Accept(listener);
        if (ec) return Failed(listener, ec);
        if (!slots_.TryTake()) {
          // It waits here, unserved, until a slot frees; meanwhile this
          // listener takes nothing more from the backlog.
          listener.held.emplace(std::move(socket));
          listener.heldWorker = &worker;
          listener.heldAddress = peer->address();
          return Full(listener);
        }
        LaunchOn(worker, std::move(socket), peer->address());
        Accept(listener);
      });
}

void Listeners::LaunchOn(Worker& worker, tcp::socket socket, const asio::ip::address& peer) {
#ifdef _WIN32
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(worker, std::move(socket), peer);
  } catch (const std::bad_alloc&) {
    slots_.Release();
    return;
  }
  asio::post(worker.context, [connection] { connection->Start(); });
#else
  (void)worker, (void)socket, (void)peer;
#endif
}

#ifndef _WIN32
namespace {

void Launch(Worker& worker, int fd, const sockaddr_storage& from, ConnectionSlots& slots) {
  asio::ip::address peer;
  bool v6 = false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    peer = asio::ip::address_v4(ntohl(a.sin_addr.s_addr));
  } else if (from.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &a.sin6_addr, bytes.size());
    peer = asio::ip::address_v6(bytes, a.sin6_scope_id);
    v6 = true;
  }
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(worker, AcceptedSocket{fd, v6}, peer);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    slots.Release();
    return;
  }
  connection->Start();
}

// When no slot is free, the oldest connection waiting for a request may
// make room.
bool TakeSlot(ConnectionSlots& slots, Worker& worker) {
  return slots.TryTake() || (worker.EvictOne() && slots.TryTake());
}

struct Accepted {
  int fd;
  sockaddr_storage peer;
};

// What one round of accepting took.
struct AcceptRound {
  int count = 0;      // connections at the start of the batch, each with its slot
  bool full = false;  // the next one found no slot; it is in the batch after them
  int error = 0;      // of the accept that ended the round; 0: the batch is full
};

// Linux: accept4 gives non-blocking sockets without further calls, and
// the peer's address with them.
AcceptRound AcceptBatch(int listenFd, Accepted (&batch)[kAcceptBatch], ConnectionSlots& slots,
                        Worker& worker) {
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
    if (!TakeSlot(slots, worker)) {
      round.full = true;
      break;
    }
    ++round.count;
  }
  return round;
}

}  // namespace
#endif

// A listener of a worker's own: the connection held for want of a slot
// first, then a batch from the backlog, served once all of it is taken.
void Listeners::AcceptSome(Listener& listener) {
#ifndef _WIN32
  Worker& worker = *listener.home;
  if (listener.heldFd >= 0) {
    if (!TakeSlot(slots_, worker)) return Full(listener);
    const int fd = std::exchange(listener.heldFd, -1);
    Launch(worker, fd, listener.heldPeer, slots_);
  }
  Accepted batch[kAcceptBatch];
  const AcceptRound round = AcceptBatch(listener.acceptor.native_handle(), batch, slots_, worker);
  if (round.full) {
    // It waits here, unserved, until a slot frees; meanwhile this
    // listener takes nothing more from the backlog.
    listener.heldFd = batch[round.count].fd;
    listener.heldPeer = batch[round.count].peer;
  }
  for (int i = 0; i < round.count; ++i) Launch(worker, batch[i].fd, batch[i].peer, slots_);
  if (stopping_) return;
  if (round.full) return Full(listener);
  if (round.error == EAGAIN || round.error == EWOULDBLOCK) return Accept(listener);
  if (round.error != 0) {
    return Failed(listener, error_code(round.error, boost::system::system_category()));
  }
  // A full batch: others first, then on, without waiting (nothing would
  // tell us there is more).
  asio::post(listener.context, [this, &listener] {
    if (!stopping_) AcceptSome(listener);
  });
#else
  (void)listener;
#endif
}

// No slot: a listener waits, and takes nothing from the backlog, until
// one is given back. Connections that wait for a request on other
// workers may make room there.
void Listeners::Full(Listener& listener) {
  listener.waiting = true;
  Worker* fullest = nullptr;
  for (auto& worker : workers_) {
    if (worker.get() != listener.home &&
        (!fullest || worker->waitingCount.load() > fullest->waitingCount.load())) {
      fullest = worker.get();
    }
  }
  if (fullest && fullest->waitingCount.load() > 0) {
    asio::post(fullest->context, [fullest] { fullest->EvictOne(); });
  }
  const auto resume = [this, &listener] {
    asio::post(listener.context, [this, &listener] { Resume(listener); });
  };
  if (!slots_.NotifyWhenFree(resume)) resume();
}

void Listeners::Resume(Listener& listener) {
  if (stopping_ || !listener.waiting) return;
  listener.waiting = false;
#ifndef _WIN32
  if (listener.home) return AcceptSome(listener);
#endif
  if (listener.held) {
    if (!slots_.TryTake()) return Full(listener);
    tcp::socket socket = std::move(*listener.held);
    listener.held.reset();
    LaunchOn(*listener.heldWorker, std::move(socket), listener.heldAddress);
  }
  Accept(listener);
}

}  // namespace timeserver

#include "Listeners.h"

#include <boost/asio/post.hpp>
#include <system_error>
#include <utility>

#include "Connection.h"

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

Listeners::Listeners(const Options& options, ConnectionSlots& slots,
                     std::vector<std::unique_ptr<Worker>>& workers, asio::io_context& acceptContext,
                     LogBuffer& acceptLog, bool sharePorts)
    : options_(options),
      slots_(slots),
      workers_(workers),
      acceptContext_(acceptContext),
      acceptLog_(acceptLog),
      sharePorts_(sharePorts) {}

// Connections that end after this (as their loops go) must not wake a
// listener that is gone.
Listeners::~Listeners() {
  slots_.ForgetWakes();
}

// Opens and binds a socket for `address`; `shared`: with the port shared.
void Listeners::Bind(const ListenAddress& address, tcp::acceptor& acceptor, bool shared) {
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(address.address, ec), address.port);
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) BindWithOptions(acceptor, endpoint, shared, ec);
  if (ec) throw std::system_error(ec, "cannot listen on " + FormatListenAddress(address));
}

void Listeners::Open() {
  const auto listen = [&](tcp::acceptor& acceptor, const ListenAddress& address) {
    error_code ec;
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      throw std::system_error(ec, "cannot listen on " + FormatListenAddress(address));
    }
  };
  for (ListenAddress address : options_.listen) {
    if (!sharePorts_) {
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

// The worker a new connection goes to: the listener's own, or each in turn.
Worker& Listeners::NextWorker(Listener& listener) {
  if (listener.home) return *listener.home;
  return *workers_[nextWorker_++ % workers_.size()];
}

// When no slot is free, the oldest connection waiting for a request on the
// listener's own worker may make room; only that worker's thread may push
// one out.
bool Listeners::TakeSlot(Listener& listener) {
  return slots_.TryTake() || (listener.home && listener.home->EvictOne() && slots_.TryTake());
}

// Serves a connection that has its slot: at once on the listener's own
// worker, else on its worker's loop.
void Listeners::Launch(Listener& listener, Worker& worker, AcceptedSocket socket,
                       const asio::ip::address& peer) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(worker, std::move(socket), peer);
  } catch (const std::bad_alloc&) {
    slots_.Release();
    return;  // the socket closes as it goes
  }
  if (&worker == listener.home) return connection->Start();
  asio::post(worker.context, [connection] { connection->Start(); });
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

// No slot: a listener waits, and takes nothing from the backlog, until
// one is given back. Connections that wait for a request on other
// workers may make room there.
void Listeners::Full(Listener& listener) {
  listener.waiting = true;
  Worker* fullest = nullptr;
  for (auto& worker : workers_) {
    if (worker.get() != listener.home &&
        (!fullest || worker->waiting.Size() > fullest->waiting.Size())) {
      fullest = worker.get();
    }
  }
  if (fullest && fullest->waiting.Size() > 0) {
    asio::post(fullest->context, [fullest] { fullest->EvictOne(); });
  }
  const auto resume = [this, &listener] {
    asio::post(listener.context, [this, &listener] { Resume(listener); });
  };
  if (!slots_.NotifyWhenFree(resume)) resume();
}

// A slot came free: the connection held for want of one first, then on.
void Listeners::Resume(Listener& listener) {
  if (stopping_ || !listener.waiting) return;
  listener.waiting = false;
  if (listener.held) {
    if (!TakeSlot(listener)) return Full(listener);
    Held held = std::move(*listener.held);
    listener.held.reset();
    Launch(listener, *held.worker, std::move(held.socket), held.peer);
  }
  Accept(listener);
}

}  // namespace timeserver

// Accepting on Windows: one listening socket per address on the accept
// thread, Asio's acceptor giving each connection as a socket of the loop
// of the worker it goes to, in turn; after each accept that waited, the
// rest of the backlog in a batch.

#include <boost/asio/ip/v6_only.hpp>

#include "Listeners.h"

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

const bool kCanSharePorts = false;

void Listeners::BindWithOptions(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool shared,
                                error_code& ec) {
  if (shared) {
    ec = asio::error::operation_not_supported;
    return;
  }
  // Windows' SO_REUSEADDR would let another program bind the same port.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                      ec);
  ec.clear();
  // [::] must not claim the IPv4 port too: 0.0.0.0 may be listed as well.
  if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  acceptor.bind(endpoint, ec);
  // Accept takes the backlog with accept calls that must not block; the
  // acceptor's async accepts are not affected.
  if (!ec) acceptor.non_blocking(true, ec);
}

namespace {

// Connections taken from the backlog in one go once an accept has come.
constexpr int kAcceptBatch = 32;

}  // namespace

// A slot is taken once a connection is there, so that the cap holds for
// what is served, and none is pushed out for a client that never comes.
// Each completed accept costs the accept thread a wake-up and a turn of
// its loop (under Wine, calls to its server too), so the connections
// behind it in the backlog are taken at once, without a wait, until it is
// empty: one accept a turn left a burst of 200 connections, with the one
// behind them, waiting seconds on a busy machine.
void Listeners::Accept(Listener& listener) {
  if (stopping_) return;
  Worker& first = NextWorker(listener);
  auto peer = std::make_shared<tcp::endpoint>();
  listener.acceptor.async_accept(
      first.context, *peer, [this, &listener, &first, peer](error_code ec, tcp::socket socket) {
        Worker* worker = &first;
        for (int taken = 1;; ++taken) {
          if (stopping_ || ec == asio::error::operation_aborted) return;
          if (ec == asio::error::would_block) break;  // the backlog is empty
          if (ec && ec != asio::error::connection_aborted) return Failed(listener, ec);
          if (!ec && !TakeSlot(listener)) {
            // It waits here, unserved, until a slot frees; meanwhile this
            // listener takes nothing more from the backlog.
            listener.held.emplace(Held{std::move(socket), peer->address(), worker});
            return Full(listener);
          }
          if (!ec) Launch(listener, *worker, std::move(socket), peer->address());
          if (taken == kAcceptBatch) break;  // others first, then on
          // The next in turn; when the backlog is empty, its turn is lost.
          worker = &NextWorker(listener);
          socket = listener.acceptor.accept(worker->context, *peer, ec);
        }
        Accept(listener);
      });
}

}  // namespace timeserver

// Accepting on Windows: one listening socket per address on the accept
// thread, Asio's acceptor giving each connection as a socket of the loop
// of the worker it goes to, in turn.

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
}

// A slot is taken once a connection is there, so that the cap holds for
// what is served, and none is pushed out for a client that never comes.
void Listeners::Accept(Listener& listener) {
  if (stopping_) return;
  Worker& worker = NextWorker(listener);
  auto peer = std::make_shared<tcp::endpoint>();
  listener.acceptor.async_accept(
      worker.context, *peer, [this, &listener, &worker, peer](error_code ec, tcp::socket socket) {
        if (stopping_ || ec == asio::error::operation_aborted) return;
        if (ec == asio::error::connection_aborted) return Accept(listener);
        if (ec) return Failed(listener, ec);
        if (!TakeSlot(listener)) {
          // It waits here, unserved, until a slot frees; meanwhile this
          // listener takes nothing more from the backlog.
          listener.held.emplace(Held{std::move(socket), peer->address(), &worker});
          return Full(listener);
        }
        Launch(listener, worker, std::move(socket), peer->address());
        Accept(listener);
      });
}

}  // namespace timeserver

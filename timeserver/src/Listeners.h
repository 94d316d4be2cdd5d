#pragma once
// The listening sockets of a server and how connections get their slots.
// The portable half is Listeners.cpp; how a system accepts is in
// Accept_posix.cpp (accept4 in batches) and Accept_win32.cpp (Asio's
// acceptor handing connections round).

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "AccessLog.h"
#include "ConnectionSlots.h"
#include "Options.h"
#include "PeerSocket.h"
#include "Worker.h"

namespace timeserver {

/// Whether this system lets every worker have a listening socket of its own
/// on one port (SO_REUSEPORT), so that accepting scales with the workers.
extern const bool kCanSharePorts;

class Listeners {
 public:
  /// `sharePorts`: a listening socket per worker on each address (only
  /// where kCanSharePorts); otherwise one per address, on `acceptContext`,
  /// handing connections round to the workers.
  Listeners(const Options& options, ConnectionSlots& slots,
            std::vector<std::unique_ptr<Worker>>& workers, boost::asio::io_context& acceptContext,
            LogBuffer& acceptLog, bool sharePorts);
  ~Listeners();

  /// Binds and listens on every address. Throws std::system_error, its
  /// message naming the address, when one can't be.
  void Open();
  /// One per address, with the port actually bound.
  const std::vector<ListenAddress>& Bound() const { return bound_; }
  /// Starts accepting, each listener on its own loop.
  void Start();
  /// No more accepting; from any thread. The sockets close with this object.
  void Stop() { stopping_ = true; }

 private:
  struct Listener;
  /// A connection accepted while no slot was free; it waits in its
  /// listener, unserved, until one is.
  struct Held {
    AcceptedSocket socket;
    boost::asio::ip::address peer;
    Worker* worker;  // the one it is to go to
  };

  // Per system (Accept_*.cpp): binding an open listening socket with the
  // system's options (`shared`: with the port shared), and accepting.
  static void BindWithOptions(boost::asio::ip::tcp::acceptor& acceptor,
                              const boost::asio::ip::tcp::endpoint& endpoint, bool shared,
                              boost::system::error_code& ec);
  void Accept(Listener& listener);

  void Bind(const ListenAddress& address, boost::asio::ip::tcp::acceptor& acceptor, bool shared);
  Worker& NextWorker(Listener& listener);
  bool TakeSlot(Listener& listener);
  void Launch(Listener& listener, Worker& worker, AcceptedSocket socket,
              const boost::asio::ip::address& peer);
  void Failed(Listener& listener, const boost::system::error_code& ec);
  void Full(Listener& listener);
  void Resume(Listener& listener);

  const Options& options_;
  ConnectionSlots& slots_;
  std::vector<std::unique_ptr<Worker>>& workers_;
  boost::asio::io_context& acceptContext_;
  LogBuffer& acceptLog_;
  const bool sharePorts_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<ListenAddress> bound_;
  std::size_t nextWorker_ = 0;  // accept thread only
};

// One listening socket. With shared ports, each worker has its own for
// every address and keeps what it accepts; otherwise one socket on the
// accept thread hands connections round to the workers.
struct Listeners::Listener {
  Listener(boost::asio::io_context& c, Worker* h) : context(c), home(h), acceptor(c), retry(c) {}
  boost::asio::io_context& context;  // the loop all of this listener runs on
  Worker* home;                      // the worker it serves, or nullptr: all in turn
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
  bool waiting = false;  // for a free slot; this listener's thread only
  std::optional<Held> held;
};

}  // namespace timeserver

#pragma once
// The listening sockets of a server and how connections get their slots.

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
#include "Worker.h"

namespace timeserver {

class Listeners {
 public:
  Listeners(const Options& options, ConnectionSlots& slots,
            std::vector<std::unique_ptr<Worker>>& workers, boost::asio::io_context& acceptContext,
            LogBuffer& acceptLog);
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
  void Bind(const ListenAddress& address, boost::asio::ip::tcp::acceptor& acceptor, bool shared);
  void Accept(Listener& listener);
  void AcceptSome(Listener& listener);
  void Failed(Listener& listener, const boost::system::error_code& ec);
  void Full(Listener& listener);
  void Resume(Listener& listener);
  void LaunchOn(Worker& worker, boost::asio::ip::tcp::socket socket,
                const boost::asio::ip::address& peer);

  const Options& options_;
  ConnectionSlots& slots_;
  std::vector<std::unique_ptr<Worker>>& workers_;
  boost::asio::io_context& acceptContext_;
  LogBuffer& acceptLog_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<ListenAddress> bound_;
  std::size_t nextWorker_ = 0;  // accept thread only
};

}  // namespace timeserver

#pragma once
// The time server: listeners on one accept thread, connections spread over
// worker threads, each worker with its own event loop.

#include <memory>
#include <vector>

#include "AccessLog.h"
#include "Options.h"

namespace timeserver {

/// How connections reach the workers: through a listening socket of each
/// worker's own on a shared port, or through one socket per address that
/// hands them round.
enum class Accepting { kSharedPorts, kHandedRound };
/// kSharedPorts where this system can share a port among sockets.
Accepting SystemAccepting();

class Server {
 public:
  Server(const Options& options, LogSink& log, Accepting accepting = SystemAccepting());
  /// Stops the server if it runs, waits for its threads, writes out the log.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds every listener and starts serving. Throws std::system_error,
  /// its message naming the address, when one can't be bound.
  void Start();
  /// The bound addresses, ports as chosen by the system; after Start.
  std::vector<ListenAddress> LocalAddresses() const;
  /// Makes SIGINT and SIGTERM (and SIGBREAK on Windows) stop the server.
  void StopOnSignals();
  /// Asks the server to stop; from any thread, also more than once.
  void Stop();
  /// Returns once the server has stopped and its threads have ended.
  void Wait();
  /// Connections being served now (for tests and the cap).
  std::size_t OpenConnections() const;

  struct Impl;  // defined, and only used, in Server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace timeserver

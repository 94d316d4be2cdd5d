#include "Server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "ConnectionSlots.h"
#include "Listeners.h"
#include "Worker.h"

namespace timeserver {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void RunLoop(asio::io_context& context, LogSink& sink) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      sink.Write(std::string("zelvane-timeserver: ") + e.what() + "\n");
    }
  }
}

Options Resolved(Options options) {
  if (options.maxConnections == 0) options.maxConnections = defaults::kMaxConnections;
  if (options.threads == 0) options.threads = DefaultThreads();
  return options;
}

}  // namespace

Accepting SystemAccepting() {
  return kCanSharePorts ? Accepting::kSharedPorts : Accepting::kHandedRound;
}

struct Server::Impl {
  Impl(const Options& o, LogSink& s, Accepting accepting)
      : options(Resolved(o)),
        log(s),
        slots(options.maxConnections),
        acceptLog(log),
        listeners(options, slots, workers, acceptContext, acceptLog,
                  accepting == Accepting::kSharedPorts) {}
  // Stops and waits; the members then go in reverse order of declaration.
  ~Impl();

  void Start();
  void DoStop();
  void Wait();

  const Options options;
  AsyncLogSink log;  // serving never waits for the sink
  ConnectionSlots slots;
  std::atomic<bool> stopping{false};
  // In this order so that they go in the reverse one: listeners and
  // pending accepts hold sockets of the workers' loops.
  std::vector<std::unique_ptr<Worker>> workers;
  asio::io_context acceptContext{1};  // signals, stop, and accepting when handed round
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> acceptGuard{
      acceptContext.get_executor()};
  std::optional<asio::signal_set> signals;
  LogBuffer acceptLog;  // accept thread only; a worker's own listeners use its log
  Listeners listeners;
  std::thread acceptThread;
  std::mutex waitMutex;
  bool started = false;
  bool joined = false;
};

Server::Impl::~Impl() {
  stopping = true;
  listeners.Stop();
  if (started) {
    asio::post(acceptContext, [this] { DoStop(); });
    Wait();
  }
}

void Server::Impl::Start() {
  for (unsigned i = 0; i < options.threads; ++i) {
    workers.push_back(std::make_unique<Worker>(options, slots, log));
  }
  listeners.Open();
  listeners.Start();
  for (auto& worker : workers) {
    Worker* w = worker.get();
    w->thread = std::thread([this, w] { RunLoop(w->context, log); });
  }
  started = true;
  acceptThread = std::thread([this] { RunLoop(acceptContext, log); });
}

// Fast shutdown: loops stop, connections in progress are dropped. A reply
// is one small write, so few are ever caught mid-way.
void Server::Impl::DoStop() {
  // Listening sockets close with the server: they may belong to the
  // workers' loops, which are not to be touched from here.
  stopping = true;
  listeners.Stop();
  error_code ignored;
  if (signals) signals->cancel(ignored);
  for (auto& worker : workers) {
    worker->guard.reset();
    worker->context.stop();
  }
  acceptGuard.reset();
  acceptContext.stop();
}

void Server::Impl::Wait() {
  std::lock_guard lock(waitMutex);
  if (!started || joined) return;
  acceptThread.join();
  for (auto& worker : workers) worker->thread.join();
  joined = true;
  for (auto& worker : workers) worker->log.Flush();
  acceptLog.Flush();
  log.Close(AsyncLogSink::kCloseWait);
}

Server::Server(const Options& options, LogSink& log, Accepting accepting)
    : impl_(std::make_unique<Impl>(options, log, accepting)) {}

Server::~Server() = default;

void Server::Start() {
  impl_->Start();
}

std::vector<ListenAddress> Server::LocalAddresses() const {
  return impl_->listeners.Bound();
}

void Server::StopOnSignals() {
  Impl& impl = *impl_;
  impl.signals.emplace(impl.acceptContext, SIGINT, SIGTERM);
#ifdef SIGBREAK
  impl.signals->add(SIGBREAK);  // Ctrl+Break in a Windows console
#endif
  impl.signals->async_wait([&impl](error_code ec, int) {
    if (!ec) impl.DoStop();
  });
}

void Server::Stop() {
  impl_->stopping = true;
  impl_->listeners.Stop();
  Impl& impl = *impl_;
  asio::post(impl.acceptContext, [&impl] { impl.DoStop(); });
}

void Server::Wait() {
  impl_->Wait();
}

std::size_t Server::OpenConnections() const {
  return impl_->slots.Taken();
}

}  // namespace timeserver

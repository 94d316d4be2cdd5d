#include "Server.h"

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "TimePage.h"

namespace timeserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 8 * 1024;     // request line and fields
constexpr std::uint64_t kBodyLimit = 64 * 1024;  // a body is read and dropped
constexpr auto kLingerLimit = std::chrono::seconds(2);
constexpr auto kLogFlushDelay = std::chrono::milliseconds(100);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// Beast parses; this keeps what the reply depends on and the request line
// for the log, and drops the other fields and any body as they pass.
class RequestParser : public http::basic_parser<true> {
 public:
  explicit RequestParser(std::string& requestLine) : requestLine_(requestLine) {
    header_limit(kHeadLimit);
    body_limit(kBodyLimit);
  }

  http::verb method = http::verb::unknown;
  Route route = Route::kBadTarget;
  int version = 11;  // 10 or 11: Beast refuses other versions
  int hosts = 0;

 private:
  void on_request_impl(http::verb verb, beast::string_view methodText, beast::string_view target,
                       int httpVersion, error_code&) override {
    method = verb;
    route = RouteTarget({target.data(), target.size()});
    version = httpVersion;
    requestLine_.assign(methodText.data(), methodText.size());
    requestLine_ += ' ';
    requestLine_.append(target.data(), target.size());
    requestLine_ += " HTTP/";
    requestLine_ += static_cast<char>('0' + httpVersion / 10);
    requestLine_ += '.';
    requestLine_ += static_cast<char>('0' + httpVersion % 10);
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field name, beast::string_view, beast::string_view,
                     error_code&) override {
    if (name == http::field::host) ++hosts;
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  std::string& requestLine_;
};

Status StatusForParseError(const error_code& ec) {
  if (ec == http::error::header_limit) return Status::kHeaderFieldsTooLarge;
  if (ec == http::error::body_limit) return Status::kPayloadTooLarge;
  return Status::kBadRequest;
}

// One event loop on one thread, and that thread's share of the log.
struct Worker {
  explicit Worker(LogSink& sink) : log(sink) {}

  // Declared first so that it goes last: destroying it releases the
  // connections still held by its pending handlers.
  asio::io_context context{1};
  WorkGuard guard{context.get_executor()};
  asio::steady_timer flushTimer{context};
  bool flushArmed = false;
  LogBuffer log;
  std::thread thread;

  // After each logged line: write out a full buffer now, else soon.
  void LogWritten() {
    if (log.Full()) {
      log.Flush();
    } else if (!flushArmed) {
      flushArmed = true;
      flushTimer.expires_after(kLogFlushDelay);
      flushTimer.async_wait([this](error_code) {
        flushArmed = false;
        log.Flush();
      });
    }
  }
};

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

}  // namespace

struct Server::Impl {
  // One listening socket. Where the system can share a port among sockets
  // (SO_REUSEPORT), each worker has its own for every address and keeps
  // what it accepts, so accepting scales with the workers; elsewhere one
  // socket on the accept thread hands connections round to the workers.
  struct Listener {
    Listener(asio::io_context& c, Worker* h) : context(c), home(h), acceptor(c), retry(c) {}
    asio::io_context& context;  // the loop all of this listener runs on
    Worker* home;               // the worker it serves, or nullptr: all in turn
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    // A connection accepted while the cap is reached waits here, unserved,
    // until a slot frees; meanwhile this listener accepts nothing more.
    std::optional<tcp::socket> held;
    Worker* heldWorker = nullptr;
    std::atomic<bool> waiting{false};
  };

  Impl(const Options& o, LogSink& s) : options(o), sink(s), acceptLog(s) {}
  // Stops and waits; the members then go in reverse order of declaration.
  ~Impl();

  void Start();
  void Bind(const ListenAddress& address, tcp::acceptor& acceptor, bool shared);
  void DoStop();
  void Wait();
  void Accept(Listener& listener);
  void Pause(Listener& listener);
  void Resume(Listener& listener);
  bool TryReserve();
  void Launch(Listener& listener, Worker& worker, tcp::socket socket);
  // Called by a connection as it goes, on its worker's thread.
  void ConnectionEnded();

  const Options options;
  LogSink& sink;
  std::atomic<std::size_t> open{0};  // connections served, and slots reserved for them
  std::atomic<bool> stopping{false};
  // In this order so that they go in the reverse one: pending accepts and
  // held sockets hold sockets of the workers' loops.
  std::vector<std::unique_ptr<Worker>> workers;
  asio::io_context acceptContext{1};  // signals, stop, and accepting where not spread
  std::optional<WorkGuard> acceptGuard{acceptContext.get_executor()};
  std::optional<asio::signal_set> signals;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<ListenAddress> bound;  // one per address, with the real port
  LogBuffer acceptLog;               // accept thread only; spread listeners use their worker's
  std::size_t nextWorker = 0;        // accept thread only
  std::thread acceptThread;
  std::mutex waitMutex;
  bool started = false;
  bool joined = false;
};

namespace {

// One client connection. All its handlers run on its worker's thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, Worker& worker, tcp::socket socket)
      : server_(server), worker_(worker), socket_(std::move(socket)), timer_(worker.context) {}
  ~Connection() { server_.ConnectionEnded(); }

  void Start() {
    error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    peer_ = ec ? "-" : peer.address().to_string();
    socket_.set_option(tcp::no_delay(true), ec);
    BeginRequest();
    ArmTimer();
    Parse();
  }

 private:
  enum class Phase { kReading, kWriting, kLingering, kClosed };

  void BeginRequest() {
    parser_.emplace(requestLine_);
    requestLine_.clear();
    started_ = false;
    timedOut_ = false;  // a read that beat the cancel may have finished the last request
    http10_ = false;
    phase_ = Phase::kReading;
    deadline_ = SteadyClock::now() + server_.options.timeout;
  }

  // Feeds the buffered bytes to the parser, then answers or reads on.
  void Parse() {
    error_code ec;
    while (begin_ < end_) {
      started_ = true;
      const std::size_t used = parser_->put(asio::buffer(in_.data() + begin_, end_ - begin_), ec);
      begin_ += used;
      if (ec == http::error::need_more) break;
      if (ec) return Reply(StatusForParseError(ec), false);
      if (parser_->is_done()) return Answer();
      if (used == 0) break;
    }
    // The head must arrive whole in the buffer; what's left is moved to its
    // front so a pipelined request after a reply gets the full room.
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (begin_ > 0) {
      std::memmove(in_.data(), in_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == in_.size()) return Reply(Status::kHeaderFieldsTooLarge, false);
    if (timedOut_) return Reply(Status::kRequestTimeout, false);
    socket_.async_read_some(
        asio::buffer(in_.data() + end_, in_.size() - end_),
        [self = shared_from_this()](error_code e, std::size_t n) { self->OnRead(e, n); });
  }

  void OnRead(const error_code& ec, std::size_t n) {
    if (phase_ == Phase::kClosed) return;
    if (ec == asio::error::operation_aborted && timedOut_) {
      return Reply(Status::kRequestTimeout, false);
    }
    if (ec) return Close();  // end of stream or reset: nobody to answer
    end_ += n;
    Parse();
  }

  void Answer() {
    const RequestParser& request = *parser_;
    http10_ = request.version == 10;
    const bool keepAlive = request.keep_alive();
    // HTTP/1.1 wants exactly one Host field; HTTP/1.0 may have none.
    if (request.hosts > 1 || (request.version >= 11 && request.hosts == 0) ||
        request.route == Route::kBadTarget) {
      return Reply(Status::kBadRequest, false);
    }
    if (request.route == Route::kNotFound) return Reply(Status::kNotFound, keepAlive);
    const bool head = request.method == http::verb::head;
    if (!head && request.method != http::verb::get) {
      return Reply(Status::kMethodNotAllowed, keepAlive);
    }
    Reply(Status::kOk, keepAlive, head);
  }

  void Reply(Status status, bool keepAlive, bool headOnly = false) {
    phase_ = Phase::kWriting;
    // The instant is read as late as possible: right before the reply goes.
    const auto now = std::chrono::system_clock::now();
    const ReplySize size = WriteReply({status, headOnly, keepAlive, http10_}, now, out_.data());
    worker_.log.AddRequest(peer_,
                           std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count(),
                           requestLine_, static_cast<int>(status), size.body);
    worker_.LogWritten();
    deadline_ = SteadyClock::now() + server_.options.timeout;
    asio::async_write(socket_, asio::buffer(out_.data(), size.total),
                      [self = shared_from_this(), keepAlive](error_code ec, std::size_t) {
                        self->OnWritten(ec, keepAlive);
                      });
  }

  void OnWritten(const error_code& ec, bool keepAlive) {
    if (phase_ == Phase::kClosed) return;
    if (ec) return Close();
    if (keepAlive) {
      BeginRequest();
      return Parse();
    }
    Linger();
  }

  // Closing at once while the client still sends (a head past the limit, a
  // pipelined request) would make the system reset the connection and the
  // client could lose the reply. So: end our side, drain theirs for a while.
  void Linger() {
    phase_ = Phase::kLingering;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    deadline_ = std::min(deadline_, SteadyClock::now() + kLingerLimit);
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(in_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (self->phase_ == Phase::kClosed) return;
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  // One wait at a time: a new deadline is only stored, and the timer
  // catches up with it when it fires.
  void ArmTimer() {
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](error_code ec) { self->OnTimer(ec); });
  }

  void OnTimer(const error_code& ec) {
    if (ec || phase_ == Phase::kClosed) return;
    const auto now = SteadyClock::now();
    if (now < deadline_) return ArmTimer();
    if (phase_ == Phase::kReading && started_ && !timedOut_) {
      // A request begun and not finished in time gets a 408; the pending
      // read is cancelled and its handler sends it.
      timedOut_ = true;
      deadline_ = now + server_.options.timeout;
      ArmTimer();
      error_code ignored;
      socket_.cancel(ignored);
      return;
    }
    Close();  // idle, or a peer that doesn't take its reply
  }

  void Close() {
    phase_ = Phase::kClosed;
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  Server::Impl& server_;
  Worker& worker_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  SteadyClock::time_point deadline_;
  Phase phase_ = Phase::kReading;
  bool started_ = false;  // bytes of the current request have come
  bool timedOut_ = false;
  bool http10_ = false;
  std::optional<RequestParser> parser_;
  std::string peer_;
  std::string requestLine_;
  std::size_t begin_ = 0, end_ = 0;  // unparsed bytes of in_
  std::array<char, kHeadLimit> in_;
  std::array<char, kMaxReplySize> out_;
};

}  // namespace

Server::Impl::~Impl() {
  stopping = true;
  if (started) {
    asio::post(acceptContext, [this] { DoStop(); });
    Wait();
  }
}

#if defined(SO_REUSEPORT) && !defined(_WIN32)
constexpr bool kSpreadAccept = true;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
#else
constexpr bool kSpreadAccept = false;
#endif

// Opens and binds a socket for `address`; `shared`: with SO_REUSEPORT.
void Server::Impl::Bind(const ListenAddress& address, tcp::acceptor& acceptor, bool shared) {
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
}

void Server::Impl::Start() {
  for (unsigned i = 0; i < options.threads; ++i) workers.push_back(std::make_unique<Worker>(sink));
  const auto listen = [&](tcp::acceptor& acceptor, const ListenAddress& address) {
    error_code ec;
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      throw std::system_error(ec, "cannot listen on " + FormatListenAddress(address));
    }
  };
  for (ListenAddress address : options.listen) {
    if (!kSpreadAccept) {
      listeners.push_back(std::make_unique<Listener>(acceptContext, nullptr));
      Bind(address, listeners.back()->acceptor, false);
      listen(listeners.back()->acceptor, address);
      address.port = listeners.back()->acceptor.local_endpoint().port();
    } else {
      // A plain socket first: it fails on a port in use, even by sockets
      // that share theirs, so two servers never split one port; with port 0
      // it picks the port that the shared sockets then take.
      tcp::acceptor probe(acceptContext);
      Bind(address, probe, false);
      address.port = probe.local_endpoint().port();
      probe.close();
      for (auto& worker : workers) {
        listeners.push_back(std::make_unique<Listener>(worker->context, worker.get()));
        Bind(address, listeners.back()->acceptor, true);
        listen(listeners.back()->acceptor, address);
      }
    }
    bound.push_back(address);
  }
  for (auto& listener : listeners) {
    Listener* l = listener.get();
    asio::post(l->context, [this, l] { Accept(*l); });
  }
  for (auto& worker : workers) {
    Worker* w = worker.get();
    w->thread = std::thread([this, w] { RunLoop(w->context, sink); });
  }
  started = true;
  acceptThread = std::thread([this] { RunLoop(acceptContext, sink); });
}

// Everything of a listener runs on its own loop's thread.
void Server::Impl::Accept(Listener& listener) {
  if (stopping) return;
  if (open.load() >= options.maxConnections) return Pause(listener);
  Worker& worker = listener.home ? *listener.home : *workers[nextWorker++ % workers.size()];
  listener.acceptor.async_accept(
      worker.context, [this, &listener, &worker](error_code ec, tcp::socket socket) {
        if (stopping || ec == asio::error::operation_aborted) return;
        if (ec) {
          // Out of descriptors or memory, or an aborted handshake: wait a little
          // rather than spin on an error that is still there.
          LogBuffer& log = listener.home ? listener.home->log : acceptLog;
          log.AddNote("accept: " + ec.message());
          log.Flush();
          listener.retry.expires_after(kAcceptRetryDelay);
          listener.retry.async_wait([this, &listener](error_code e) {
            if (!e) Accept(listener);
          });
          return;
        }
        if (!TryReserve()) {
          listener.held.emplace(std::move(socket));
          listener.heldWorker = &worker;
          return Pause(listener);
        }
        Launch(listener, worker, std::move(socket));
        Accept(listener);
      });
}

// A slot taken only while one is free, so the cap holds with several
// listeners accepting at once.
bool Server::Impl::TryReserve() {
  std::size_t n = open.load();
  while (n < options.maxConnections) {
    if (open.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

// A connection that ends looks at `waiting` after freeing its slot; the
// check here after setting it catches one that ended just before.
void Server::Impl::Pause(Listener& listener) {
  listener.waiting = true;
  if (open.load() < options.maxConnections) {
    asio::post(listener.context, [this, &listener] { Resume(listener); });
  }
}

void Server::Impl::Resume(Listener& listener) {
  if (stopping || !listener.waiting) return;
  if (listener.held) {
    if (!TryReserve()) return Pause(listener);
    Launch(listener, *listener.heldWorker, std::move(*listener.held));
    listener.held.reset();
  }
  listener.waiting = false;
  Accept(listener);
}

void Server::Impl::Launch(Listener& listener, Worker& worker, tcp::socket socket) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(*this, worker, std::move(socket));
  } catch (...) {
    --open;  // the slot reserved for it
    throw;
  }
  if (listener.home == &worker) {
    connection->Start();  // already on its thread
  } else {
    asio::post(worker.context, [connection] { connection->Start(); });
  }
}

void Server::Impl::ConnectionEnded() {
  --open;
  if (stopping) return;
  for (auto& listener : listeners) {
    if (listener->waiting) {
      Listener* l = listener.get();
      asio::post(l->context, [this, l] { Resume(*l); });
    }
  }
}

// Fast shutdown: loops stop, connections in progress are dropped. A reply is one small write, so
// few are ever caught mid-way.
void Server::Impl::DoStop() {
  // Listening sockets close with the server: they may belong to the
  // workers' loops, which are not to be touched from here.
  stopping = true;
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
}

Server::Server(const Options& options, LogSink& log)
    : impl_(std::make_unique<Impl>(options, log)) {}

Server::~Server() = default;

void Server::Start() {
  impl_->Start();
}

std::vector<ListenAddress> Server::LocalAddresses() const {
  return impl_->bound;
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
  Impl& impl = *impl_;
  asio::post(impl.acceptContext, [&impl] { impl.DoStop(); });
}

void Server::Wait() {
  impl_->Wait();
}

std::size_t Server::OpenConnections() const {
  return impl_->open.load();
}

}  // namespace timeserver

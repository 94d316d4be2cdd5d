#include "Connection.h"

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <cstring>

namespace timeserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Rounds of reading a connection may take before others get a turn.
constexpr int kReadsPerTurn = 16;

// The peer as the log writes it, into `text`; IPv4 without a detour
// through a string.
std::string_view FormatPeer(const asio::ip::address& peer, std::string& text) {
  if (peer.is_v4()) {
    const auto bytes = peer.to_v4().to_bytes();
    text.resize(16);
    char* const start = text.data();
    char* p = start;
    for (int i = 0; i < 4; ++i) {
      unsigned v = bytes[i];
      if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
      if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
      *p++ = static_cast<char>('0' + v % 10);
      if (i < 3) *p++ = '.';
    }
    return {start, static_cast<std::size_t>(p - start)};
  }
  if (peer.is_unspecified()) return "-";
  text = peer.to_string();
  return text;
}

// steady_timer::cancel() would report an error by throwing, though its
// service never fails to cancel; the destructor closes, so nothing may
// escape from here.
void CancelWait(asio::steady_timer& timer) noexcept {
  try {
    timer.cancel();
  } catch (const boost::system::system_error&) {
    // Not reached: the service sets no error. Were it to, the wait would
    // end at its deadline, and its handler would find a newer generation.
  }
}

}  // namespace

Connection::Connection(Worker& worker, AcceptedSocket socket, const asio::ip::address& peer)
    : worker_(worker),
      socket_(worker.context, std::move(socket)),
      peer_(peer),
      timer_(worker.context) {}

Connection::~Connection() {
  if (phase_ != Phase::kClosed) Close();
}

void Connection::Start() {
  if (!socket_.Prepare()) return Close();
  EnterReading(Clock::now());
  Process(0);
}

// A new request is awaited: its time limit starts now.
void Connection::EnterReading(Clock::time_point now) {
  phase_ = Phase::kReading;
  deadline_ = now + worker_.options.timeout;
  worker_.waiting.PushBack(waiting_);
}

// Parses what has come (Windows: `initial` bytes the event loop read into
// head_ first) and answers, reading on until the socket has no more; waits
// only then (the loop reports readiness only on new data). A read that did
// not fill its buffer took all there was: no read to learn that again, not
// even after a reply. On Linux the wait that follows costs no call at all
// (ReadyWatch.h), so a request is one read and one send.
void Connection::Process([[maybe_unused]] std::size_t initial) {
  stream_.Load(worker_.in.data());
  bool drained = false;
#ifdef _WIN32
  if (initial > 0) {
    std::memcpy(stream_.Room(), head_.data(), initial);
    stream_.Commit(initial);
    drained = initial < head_.size();
  }
#endif
  for (int reads = 0;; ++reads) {
    while (const auto verdict = stream_.Next()) {
      worker_.waiting.Remove(waiting_);
      if (!Reply(*verdict)) return stream_.Unload();
      EnterReading(Clock::now());
    }
    if (drained) {
      stream_.Unload();
      return WaitReadable();
    }
    if (reads == kReadsPerTurn) {
      stream_.Unload();
      asio::post(worker_.context, [self = shared_from_this()] {
        if (self->phase_ == Phase::kReading) self->Process(0);
      });
      return;
    }
    const std::ptrdiff_t n = socket_.Receive(stream_.Room(), stream_.RoomSize());
    if (n > 0) {
      drained = static_cast<std::size_t>(n) < stream_.RoomSize();
      stream_.Commit(static_cast<std::size_t>(n));
      continue;
    }
    stream_.Unload();
    if (n != PeerSocket::kWouldBlock) return Close();  // end of stream or reset: nobody to answer
    WaitReadable();
    return;
  }
}

// Sends one reply; true when it went whole and the connection goes on.
bool Connection::Reply(const Verdict& verdict) {
  // The instant is read as late as possible: right before the reply goes.
  const auto now = std::chrono::system_clock::now();
  const ReplySize size =
      worker_.out.Write({verdict.status, verdict.headOnly, verdict.keepAlive, verdict.http10}, now,
                        worker_.options.signer.get(), verdict.nonce.View());
  const char* const out = worker_.out.Data();
  worker_.log.AddRequest(FormatPeer(peer_, worker_.peerText),
                         std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count(),
                         stream_.RequestLine(), static_cast<int>(verdict.status), size.body);
  worker_.LogWritten();
  const std::ptrdiff_t sent = socket_.Send(out, size.total, !verdict.keepAlive);
  if (sent == static_cast<std::ptrdiff_t>(size.total)) {
    if (verdict.keepAlive) return true;
    Finish(verdict.mayHaveMore);
    return false;
  }
  if (sent == PeerSocket::kFailed) {
    Close();
    return false;
  }
  const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  pending_.assign(out + done, size.total - done);
  keepAfterWrite_ = verdict.keepAlive;
  lingerAfterWrite_ = verdict.mayHaveMore;
  phase_ = Phase::kWriting;
  deadline_ = Clock::now() + worker_.options.timeout;  // to take the reply
  WaitWritable();
  return false;
}

void Connection::OnWritable() {
  const std::ptrdiff_t sent = socket_.Send(pending_.data(), pending_.size(), !keepAfterWrite_);
  if (sent == PeerSocket::kFailed || sent == 0) return Close();
  if (sent > 0) pending_.erase(0, static_cast<std::size_t>(sent));
  if (!pending_.empty()) return WaitWritable();
  std::string().swap(pending_);
  if (!keepAfterWrite_) return Finish(lingerAfterWrite_);
  EnterReading(Clock::now());
  Process(0);
}

// After the last reply. Closing while the client still sends (a head past
// the limit, a body never read, a pipelined request) would make the system
// reset the connection, and the client could lose the reply. Then: end our
// side, drain theirs for a short while. Otherwise close at once.
void Connection::Finish(bool linger) {
  if (!linger) return Close();
  if (!socket_.ShutdownSend()) return Close();
  phase_ = Phase::kLingering;
  deadline_ = Clock::now() + kLingerLimit;
  Drain();
}

void Connection::Drain() {
  for (int reads = 0; reads < kReadsPerTurn; ++reads) {
    // Not a byte past the limit, even when data and the timer come together.
    if (Clock::now() >= deadline_) return Close();
    const std::ptrdiff_t n = socket_.Receive(worker_.in.data(), worker_.in.size());
    if (n > 0) continue;
    if (n == PeerSocket::kWouldBlock) return WaitReadable();
    return Close();
  }
  asio::post(worker_.context, [self = shared_from_this()] {
    if (self->phase_ == Phase::kLingering) self->Drain();
  });
}

#ifndef _WIN32
void Connection::OnReadable() {
  if (phase_ == Phase::kReading) return Process(0);
  if (phase_ == Phase::kLingering) return Drain();  // those bytes are dropped
  // Writing: what came is read once the reply has gone (a 408 going out:
  // the drain after it). Closed: nothing.
}

// In the set once, for good: the set reports each new arrival, and the
// timer holds the connection while it waits.
void Connection::WaitReadable() {
  if (!watched_) {
    if (!worker_.ready.Add(socket_.Descriptor(), *this)) return Close();
    watched_ = true;
  }
  ArmTimer();
}
#else
void Connection::WaitReadable() {
  tcp::socket* const socket = socket_.ForWaits();
  if (!socket) return Close();
  ArmTimer();
  if (readAwaited_) return;
  readAwaited_ = true;
  // A read rather than a wait for readiness: the loop takes the bytes as
  // it learns of them, and a wait would cost a call to re-arm each time.
  socket->async_read_some(
      asio::buffer(head_), [self = shared_from_this()](error_code ec, std::size_t n) {
        self->readAwaited_ = false;
        if (self->phase_ == Phase::kClosed || ec == asio::error::operation_aborted) return;
        if (self->phase_ == Phase::kWriting) return;  // a 408 going out: the drain after it reads
        if (ec) return self->Close();                 // end of stream or reset: nobody to answer
        if (self->phase_ == Phase::kReading) return self->Process(n);
        self->Drain();  // lingering: those bytes are dropped
      });
}
#endif

void Connection::WaitWritable() {
  tcp::socket* const socket = socket_.ForWaits();
  if (!socket) return Close();
  ArmTimer();
  socket->async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
    if (ec || self->phase_ != Phase::kWriting) return;
    self->OnWritable();
  });
}

// One wait at a time, moved only to an earlier deadline: a later one is
// only stored, and the timer catches up with it when it fires.
void Connection::ArmTimer() {
  if (timerArmed_ && armedAt_ <= deadline_) return;
  timerArmed_ = true;
  armedAt_ = deadline_;
  const unsigned generation = ++timerGeneration_;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this(), generation](error_code) {
    if (generation != self->timerGeneration_) return;  // replaced by an earlier one
    self->timerArmed_ = false;
    self->OnTimer();
  });
}

void Connection::OnTimer() {
  if (phase_ == Phase::kClosed) return;
  if (Clock::now() < deadline_) return ArmTimer();
  if (phase_ == Phase::kReading && stream_.Started()) {
    // A request begun and not finished in time. The read still awaited
    // drains what comes after the reply.
    worker_.waiting.Remove(waiting_);
    Verdict timeout;
    timeout.status = Status::kRequestTimeout;
    timeout.mayHaveMore = true;
    Reply(timeout);
    return;
  }
  Close();  // idle, a peer that doesn't take its reply, or the linger is over
}

void Connection::Close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  worker_.waiting.Remove(waiting_);
  socket_.Close();
  if (timerArmed_) {
    ++timerGeneration_;
    timerArmed_ = false;
    CancelWait(timer_);
  }
  worker_.slots.Release();
}

}  // namespace timeserver

#pragma once
// One client connection: reads requests, sends replies, keeps the time
// limits. All of it runs on its worker's thread.

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "RequestStream.h"
#include "Worker.h"

namespace timeserver {

/// How long a connection drains what the client still sends after the
/// last reply, before it closes.
inline constexpr auto kLingerLimit = std::chrono::seconds(2);

/// A socket that accept gave: a descriptor on Linux (not yet known to the
/// event loop; most connections never need it to be), an Asio socket on
/// Windows.
#ifdef _WIN32
using AcceptedSocket = boost::asio::ip::tcp::socket;
#else
struct AcceptedSocket {
  int fd;
  bool v6;
};
#endif

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  /// Takes over a slot already taken in the worker's ConnectionSlots.
  Connection(Worker& worker, AcceptedSocket socket, const boost::asio::ip::address& peer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
  /// Closes at once (to free its slot); from the worker's thread.
  void Evict() { Close(); }

  // The worker's list of connections waiting for a request, in the order
  // they began to wait: the first to go when slots run out.
  Connection* prevWaiting = nullptr;
  Connection* nextWaiting = nullptr;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kReading, kWriting, kLingering, kClosed };

  void EnterReading(Clock::time_point now);
  void Process(std::size_t initial);
  bool Reply(const Verdict& verdict);
  void OnWritable();
  void Finish(bool linger);
  void Drain();
  void WaitReadable();
  void WaitWritable();
  void ArmTimer();
  void OnTimer();
  void Close();
  void LinkWaiting();
  void UnlinkWaiting();

  // Non-blocking reads and writes: bytes moved, 0 at the end of the
  // stream, kWouldBlock or kFailed.
  static constexpr std::ptrdiff_t kWouldBlock = -1, kFailed = -2;
  std::ptrdiff_t Receive(char* data, std::size_t size);
  std::ptrdiff_t SendSome(const char* data, std::size_t size, bool last);
  bool Registered();  // known to the event loop, so that it can wait

  Worker& worker_;
  boost::asio::ip::tcp::socket socket_;
#ifndef _WIN32
  int fd_;
  bool v6_;
#endif
  boost::asio::ip::address peer_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_{};  // of the phase now
  Clock::time_point armedAt_{};   // when the timer's pending wait ends
  bool timerArmed_ = false;
  unsigned timerGeneration_ = 0;
  Phase phase_ = Phase::kReading;
  bool linked_ = false;  // in the worker's waiting list
  bool readAwaited_ = false;
  bool keepAfterWrite_ = false, lingerAfterWrite_ = false;
  RequestStream stream_;
  std::array<char, 256> head_;  // what the event loop reads after a wait
  std::string pending_;         // the part of a reply the socket did not take yet
};

}  // namespace timeserver

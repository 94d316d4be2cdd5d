#pragma once
// One client connection: reads requests, sends replies, keeps the time
// limits. All of it runs on its worker's thread.

#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "PeerSocket.h"
#include "RequestStream.h"
#include "Worker.h"

namespace timeserver {

/// How long a connection drains what the client still sends after the
/// last reply, before it closes.
inline constexpr auto kLingerLimit = std::chrono::seconds(2);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  /// Takes over a slot already taken in the worker's ConnectionSlots.
  Connection(Worker& worker, AcceptedSocket socket, const boost::asio::ip::address& peer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
#ifndef _WIN32
  /// From the worker's ReadyWatch: bytes, the end or an error have come.
  void OnReadable();
#endif
  /// Closes at once (to free its slot); from the worker's thread.
  void Evict() {
    Close();
  }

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

  Worker& worker_;
  PeerSocket socket_;
  WaitingList::Hook waiting_{*this};  // in the worker's list while a request is awaited
  boost::asio::ip::address peer_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_{};  // of the phase now
  Clock::time_point armedAt_{};   // when the timer's pending wait ends
  bool timerArmed_ = false;
  unsigned timerGeneration_ = 0;
  Phase phase_ = Phase::kReading;
  bool keepAfterWrite_ = false, lingerAfterWrite_ = false;
  RequestStream stream_;
#ifdef _WIN32
  bool readAwaited_ = false;
  std::array<char, 256> head_;  // what the event loop reads after a wait
#else
  bool watched_ = false;  // in the worker's ReadyWatch
#endif
  std::string pending_;  // the part of a reply the socket did not take yet
};

}  // namespace timeserver

#pragma once
// One event loop on one thread, with what its connections share: the
// scratch buffers, its share of the access log, and the list of its
// connections that wait for a request, oldest first.

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>
#include <thread>

#include "AccessLog.h"
#include "ConnectionSlots.h"
#include "Options.h"
#ifndef _WIN32
#include "ReadyWatch.h"
#endif
#include "RequestStream.h"
#include "TimePage.h"

namespace timeserver {

class Connection;

/// A worker's connections that wait for (the rest of) a request, in the
/// order they began to wait: the first to go when slots run out. Only the
/// worker's thread changes it; its length is read from any thread.
class WaitingList {
 public:
  /// A connection's place in the list.
  struct Hook {
    explicit Hook(Connection& c) : owner(c) {}
    Connection& owner;
    Hook* prev = nullptr;
    Hook* next = nullptr;
    bool linked = false;
  };

  /// Puts `hook` last, taking it from where it stood.
  void PushBack(Hook& hook);
  /// Takes `hook` out; nothing when it is not in.
  void Remove(Hook& hook);
  /// The connection that has waited longest, or nullptr.
  Connection* Oldest() const { return head_ ? &head_->owner : nullptr; }
  std::size_t Size() const { return size_.load(std::memory_order_relaxed); }

 private:
  Hook* head_ = nullptr;
  Hook* tail_ = nullptr;
  std::atomic<std::size_t> size_{0};
};

struct Worker {
  Worker(const Options& o, ConnectionSlots& s, LogSink& sink) : options(o), slots(s), log(sink) {}

  /// After each logged line: write out a full buffer now, else soon.
  void LogWritten();
  /// Closes the connection that has waited longest for a request (idle
  /// between requests, or still sending its head), to free its slot for a
  /// new one. True when one went.
  bool EvictOne();

  const Options& options;
  ConnectionSlots& slots;
  // Declared first so that it goes last: destroying it releases the
  // connections still held by its pending handlers.
  boost::asio::io_context context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
      context.get_executor()};
#ifndef _WIN32
  ReadyWatch ready{context};  // where its connections wait for requests
#endif
  boost::asio::steady_timer flushTimer{context};
  bool flushArmed = false;
  LogBuffer log;
  std::thread thread;
  WaitingList waiting;
  // Only one handler runs at a time on this thread, so all of its
  // connections read into, and write from, the same two buffers.
  std::array<char, RequestStream::kScratchSize> in;
  ReplyBuffer out;
  std::string peerText;
};

}  // namespace timeserver

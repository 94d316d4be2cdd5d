#pragma once
// One event loop on one thread, with what its connections share: the
// scratch buffers, its share of the access log, and the list of its
// connections that wait for a request, oldest first.

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "AccessLog.h"
#include "ConnectionSlots.h"
#include "Options.h"
#include "RequestStream.h"
#include "TimePage.h"

namespace timeserver {

class Connection;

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
  boost::asio::steady_timer flushTimer{context};
  bool flushArmed = false;
  LogBuffer log;
  std::thread thread;
  // Connections waiting for (the rest of) a request, in the order they
  // began to wait; only this worker's thread touches the list.
  Connection* waitingHead = nullptr;
  Connection* waitingTail = nullptr;
  std::atomic<std::size_t> waitingCount{0};  // read by other threads to pick a worker
  // Only one handler runs at a time on this thread, so all of its
  // connections read into, and write from, the same two buffers.
  std::array<char, RequestStream::kScratchSize> in;
  std::array<char, kMaxReplySize> out;
  std::string peerText;
};

}  // namespace timeserver

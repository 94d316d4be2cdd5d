#include <sys/epoll.h>

#include <cerrno>
#include <system_error>

#include "Connection.h"
#include "ReadyWatch.h"

namespace timeserver {

namespace {

int MakeSet() {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  return fd;
}

// Sockets handled per turn of the loop; as many as Asio's own reactor takes.
constexpr int kBatch = 128;
// Times the set is asked before the loop's wait (an epoll_ctl and a wait
// more) is taken again: while sockets keep coming ready, the loop's other
// handlers (timers, new connections) wait at most this many batches.
constexpr int kPasses = 8;

}  // namespace

ReadyWatch::ReadyWatch(boost::asio::io_context& context) : set_(context, MakeSet()) {
  Await();
}

bool ReadyWatch::Add(int fd, Connection& connection) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  event.data.ptr = &connection;
  return ::epoll_ctl(set_.native_handle(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void ReadyWatch::Await() {
  set_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                  [this](boost::system::error_code ec) {
                    if (!ec) OnReady();
                  });
}

// A connection taken from the set here is alive: it leaves the set when
// its descriptor closes, and its object goes only after that, once the
// last of its handlers has run, never during this one.
void ReadyWatch::OnReady() {
  epoll_event events[kBatch];
  for (int pass = 0; pass < kPasses; ++pass) {
    int n;
    do {
      n = ::epoll_wait(set_.native_handle(), events, kBatch, 0);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) static_cast<Connection*>(events[i].data.ptr)->OnReadable();
    if (n <= 0) break;
  }
  // After the last pass sockets may be ready: the wait starting now ends
  // at once, after the loop's other handlers had their turn.
  Await();
}

}  // namespace timeserver

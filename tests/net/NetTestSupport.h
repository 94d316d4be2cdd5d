#pragma once
// Test helpers for the transport and the fetch command: a scripted peer on
// 127.0.0.1, a recording wrapper around the real socket calls, a scripted
// resolver and a scripted message pump.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PeerSocket.h"
#include "net/SocketApi.h"
#include "rtl/MessagePump.h"

namespace testnet {

/// A one-shot event between the test thread and a peer thread.
class Signal {
 public:
  void Raise();
  /// True when raised within the time.
  bool Wait(int milliseconds = 10000);

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool set_ = false;
};

/// The accepted end of the connection, for the peer's script.
class PeerConnection {
 public:
  explicit PeerConnection(RawSocket s) : socket_(s) {}
  void Send(std::string_view bytes);
  /// Reads until the count-th header block's empty line (counted over every
  /// byte this connection received), or the client closes.
  void ReadRequest(int count = 1);
  /// Reads until the client closes its side.
  void ReadToEnd();
  void ShutdownWrite();
  void Close();
  void Reset();
  static void Pause(int milliseconds);
  const std::string& Received() const { return received_; }
  bool Open() const { return socket_ != kNoSocket; }

 private:
  bool ReadSome();
  RawSocket socket_;
  std::string received_;
};

/// Listens on 127.0.0.1 (a port of the system's choice), accepts one
/// connection on its own thread and runs the script on it; the connection is
/// closed when the script leaves it open. Every wait is bounded.
class LoopbackPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  explicit LoopbackPeer(Script script);
  /// One connection after the other, each with its own script.
  explicit LoopbackPeer(std::vector<Script> scripts);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t Port() const { return port_; }
  /// Stops waiting for a client (after a last look) and waits for the script.
  void Join();
  /// After Join: whether a client connected, and every byte it sent (on
  /// the first connection; on each, in order).
  bool Accepted() const { return !received_.empty(); }
  const std::string& Received() const { return received_.empty() ? none_ : received_[0]; }
  const std::vector<std::string>& ReceivedOnEach() const { return received_; }

 private:
  void Run(std::vector<Script> scripts);
  RawSocket listener_ = kNoSocket;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::string> received_;
  std::string none_;
  std::thread thread_;
};

/// A script that reads the request, answers with reply, and reads on until
/// the client has released its socket, so that everything the client sent is
/// recorded.
LoopbackPeer::Script Answer(std::string reply);

/// A port on 127.0.0.1 that refuses connections for the object's life: held
/// by a socket that never listens, so no other test's listener can take it
/// (a port that was merely free once can be).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  RawSocket socket_;
};

/// The dotted text of an address in network order.
std::string Dotted(std::uint32_t address);
/// 127.0.0.1 in network order.
std::uint32_t Loopback();

/// The real socket calls, counted and logged, with failures to inject and an
/// address rewrite for connect.
class RecordingSockets final : public net::SocketApi {
 public:
  explicit RecordingSockets(net::SocketApi& real, std::vector<std::string>* log = nullptr)
      : real_(real), log_(log) {}

  // Counts.
  int sockets = 0, connects = 0, sends = 0, recvs = 0, ioctls = 0, sleeps = 0, shutdowns = 0,
      closes = 0;
  std::vector<net::SockAddrIn> connectedTo;  // as asked, before any rewrite
  std::vector<net::SocketHandle> created, shutDown, closed;
  std::vector<std::uint32_t> receiveTimeouts;
  std::vector<std::uint32_t> connectTimeouts;
  std::vector<int> sendLengths;
  long long receivedBytes = 0;  // what the real recv calls gave

  // Scripting.
  bool failSocket = false;
  std::function<void(net::SockAddrIn&)> rewriteConnect;  // e.g. port 80 to the peer's
  std::function<void()> beforeRecv;                      // runs before each real recv
  std::function<void()> beforeSend;                      // runs before each real send
  std::function<void(std::uint32_t)> onSleep;            // replaces the real pause when set
  std::function<void()> afterIoctl;                      // runs after each FIONREAD
  std::function<int(int length)> sendLimit;              // bytes a send may take
  std::optional<int> failIoctlWith;                      // error number for FIONREAD
  std::optional<int> failSendWith;                       // error number for send
  std::map<int, std::string> errorTexts;                 // ErrorText overrides

  net::SocketHandle Socket(int af, int type, int protocol) override;
  /// Logged and counted as a connect.
  int ConnectWithin(net::SocketHandle s, const net::SockAddrIn& address, int length,
                    std::uint32_t milliseconds) override;
  int Send(net::SocketHandle s, const char* data, int length, int flags) override;
  int Recv(net::SocketHandle s, char* buffer, int length, int flags) override;
  int IoctlFionread(net::SocketHandle s, std::uint32_t& waiting) override;
  int Shutdown(net::SocketHandle s, int how) override;
  int CloseSocket(net::SocketHandle s) override;
  int SetReceiveTimeout(net::SocketHandle s, std::uint32_t milliseconds) override;
  int LastError() override;
  std::string ErrorText(int error) override;
  void Sleep(std::uint32_t milliseconds) override;
  std::uint32_t InetAddr(const char* text) override { return real_.InetAddr(text); }
  std::string InetNtoa(std::uint32_t address) override { return real_.InetNtoa(address); }
  std::uint16_t Htons(std::uint16_t value) override { return real_.Htons(value); }

 private:
  void Log(const std::string& entry);
  /// Counts and logs a connect as asked; gives the address after the rewrite.
  net::SockAddrIn RecordConnect(const net::SockAddrIn& address);
  net::SocketApi& real_;
  std::vector<std::string>* log_;
  std::optional<int> injectedError_;
};

/// Answers lookups from tables; anything not in them has no entry.
class FakeResolver final : public net::Resolver {
 public:
  std::map<std::string, std::vector<std::uint32_t>> hosts;
  std::map<std::uint32_t, std::string> names;
  std::vector<std::string> namesAsked;
  std::vector<std::uint32_t> addressesAsked;

  std::optional<std::vector<std::uint32_t>> HostByName(const char* name) override;
  std::optional<std::string> HostByAddr(std::uint32_t address) override;
};

/// A message pump whose pass runs a script; counts the passes.
class ScriptedPump final : public rtl::MessagePump {
 public:
  int passes = 0;
  bool terminated = false;
  std::function<void()> onPass;
  void ProcessMessages() override {
    ++passes;
    if (onPass) onPass();
  }
  bool Terminated() const override { return terminated; }
};

/// A client socket connected to 127.0.0.1 at the port, through the seam.
net::SocketHandle ConnectTo(net::SocketApi& api, std::uint16_t port);

}  // namespace testnet

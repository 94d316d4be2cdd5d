#include "NetTestSupport.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "rtl/Exception.h"

namespace testnet {

namespace {
// No single wait of a peer outlasts this, so a broken test fails instead of hanging.
constexpr int kPeerWaitMs = 10000;
}  // namespace

void Signal::Raise() {
  std::lock_guard lock(mutex_);
  set_ = true;
  raised_.notify_all();
}

bool Signal::Wait(int milliseconds) {
  std::unique_lock lock(mutex_);
  return raised_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
}

void PeerConnection::Send(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int result = SendRaw(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (result <= 0) return;
    sent += static_cast<std::size_t>(result);
  }
}

bool PeerConnection::ReadSome() {
  if (socket_ == kNoSocket || !WaitReadable(socket_, kPeerWaitMs)) return false;
  char buffer[4096];
  const int result = RecvRaw(socket_, buffer, sizeof buffer);
  if (result <= 0) return false;
  received_.append(buffer, static_cast<std::size_t>(result));
  return true;
}

void PeerConnection::ReadRequest(int count) {
  const auto ends = [this] {
    int found = 0;
    for (std::size_t at = received_.find("\r\n\r\n"); at != std::string::npos;
         at = received_.find("\r\n\r\n", at + 4))
      ++found;
    return found;
  };
  while (ends() < count && ReadSome()) {
  }
}

void PeerConnection::ReadToEnd() {
  while (ReadSome()) {
  }
}

void PeerConnection::ShutdownWrite() {
  testnet::ShutdownWrite(socket_);
}

void PeerConnection::Close() {
  CloseRaw(socket_);
  socket_ = kNoSocket;
}

void PeerConnection::Reset() {
  ResetRaw(socket_);
  socket_ = kNoSocket;
}

void PeerConnection::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LoopbackPeer::LoopbackPeer(Script script) : LoopbackPeer(std::vector<Script>{std::move(script)}) {}

LoopbackPeer::LoopbackPeer(std::vector<Script> scripts) {
  listener_ = ListenOnLoopback(port_);
  if (listener_ == kNoSocket) throw rtl::Exception("cannot listen on 127.0.0.1");
  thread_ = std::thread([this, scripts = std::move(scripts)] { Run(scripts); });
}

LoopbackPeer::~LoopbackPeer() {
  Join();
}

void LoopbackPeer::Join() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LoopbackPeer::Run(std::vector<Script> scripts) {
  for (const Script& script : scripts) {
    RawSocket client = kNoSocket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      if (WaitReadable(listener_, 20)) {
        client = AcceptOne(listener_);
        break;
      }
    }
    // A client that connected just before Join still counts.
    if (client == kNoSocket && WaitReadable(listener_, 0)) client = AcceptOne(listener_);
    if (client == kNoSocket) break;
    PeerConnection connection(client);
    if (script) script(connection);
    if (connection.Open()) connection.Close();
    received_.push_back(connection.Received());
  }
  CloseRaw(listener_);
}

RefusingPort::RefusingPort() : socket_(BindOnLoopback(port_)) {
  if (socket_ == kNoSocket) throw rtl::Exception("cannot bind on 127.0.0.1");
}

RefusingPort::~RefusingPort() {
  CloseRaw(socket_);
}

std::string Dotted(std::uint32_t address) {
  unsigned char b[4];
  std::memcpy(b, &address, sizeof b);
  return rtl::Format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

std::uint32_t Loopback() {
  const unsigned char b[4] = {127, 0, 0, 1};
  std::uint32_t address;
  std::memcpy(&address, b, sizeof address);
  return address;
}

void RecordingSockets::Log(const std::string& entry) {
  if (log_ != nullptr) log_->push_back(entry);
}

net::SocketHandle RecordingSockets::Socket(int af, int type, int protocol) {
  ++sockets;
  Log("socket");
  if (failSocket) {
    injectedError_ = 10093;  // WSANOTINITIALISED, as good as any
    return net::kInvalidSocket;
  }
  injectedError_.reset();
  const net::SocketHandle s = real_.Socket(af, type, protocol);
  created.push_back(s);
  return s;
}

net::SockAddrIn RecordingSockets::RecordConnect(const net::SockAddrIn& address) {
  ++connects;
  connectedTo.push_back(address);
  Log("connect " + Dotted(address.sin_addr) + ":" +
      std::to_string(real_.Htons(address.sin_port)));  // htons is its own inverse
  net::SockAddrIn actual = address;
  if (rewriteConnect) rewriteConnect(actual);
  injectedError_.reset();
  return actual;
}

int RecordingSockets::ConnectWithin(net::SocketHandle s, const net::SockAddrIn& address, int length,
                                    std::uint32_t milliseconds) {
  connectTimeouts.push_back(milliseconds);
  return real_.ConnectWithin(s, RecordConnect(address), length, milliseconds);
}

int RecordingSockets::Send(net::SocketHandle s, const char* data, int length, int flags) {
  ++sends;
  sendLengths.push_back(length);
  Log("send " + std::to_string(length));
  if (failSendWith) {
    injectedError_ = *failSendWith;
    return net::kSocketError;
  }
  injectedError_.reset();
  if (beforeSend) beforeSend();
  return real_.Send(s, data, sendLimit ? sendLimit(length) : length, flags);
}

int RecordingSockets::Recv(net::SocketHandle s, char* buffer, int length, int flags) {
  ++recvs;
  Log("recv");
  if (beforeRecv) beforeRecv();
  injectedError_.reset();
  const int result = real_.Recv(s, buffer, length, flags);
  if (result > 0) receivedBytes += result;
  return result;
}

int RecordingSockets::IoctlFionread(net::SocketHandle s, std::uint32_t& waiting) {
  ++ioctls;
  Log("ioctl");
  if (failIoctlWith) {
    injectedError_ = *failIoctlWith;
    return net::kSocketError;
  }
  injectedError_.reset();
  const int result = real_.IoctlFionread(s, waiting);
  if (afterIoctl) afterIoctl();
  return result;
}

int RecordingSockets::Shutdown(net::SocketHandle s, int how) {
  ++shutdowns;
  shutDown.push_back(s);
  Log("shutdown " + std::to_string(how));
  injectedError_.reset();
  return real_.Shutdown(s, how);
}

int RecordingSockets::CloseSocket(net::SocketHandle s) {
  ++closes;
  closed.push_back(s);
  Log("close");
  injectedError_.reset();
  return real_.CloseSocket(s);
}

int RecordingSockets::SetReceiveTimeout(net::SocketHandle s, std::uint32_t milliseconds) {
  receiveTimeouts.push_back(milliseconds);
  Log("timeout " + std::to_string(milliseconds));
  injectedError_.reset();
  return real_.SetReceiveTimeout(s, milliseconds);
}

int RecordingSockets::LastError() {
  return injectedError_ ? *injectedError_ : real_.LastError();
}

std::string RecordingSockets::ErrorText(int error) {
  const auto text = errorTexts.find(error);
  return text != errorTexts.end() ? text->second : real_.ErrorText(error);
}

void RecordingSockets::Sleep(std::uint32_t milliseconds) {
  ++sleeps;
  Log("sleep " + std::to_string(milliseconds));
  if (onSleep) {
    onSleep(milliseconds);
  } else {
    real_.Sleep(milliseconds);
  }
}

std::optional<std::vector<std::uint32_t>> FakeResolver::HostByName(const char* name) {
  namesAsked.push_back(name);
  const auto entry = hosts.find(name);
  if (entry == hosts.end()) return std::nullopt;
  return entry->second;
}

std::optional<std::string> FakeResolver::HostByAddr(std::uint32_t address) {
  addressesAsked.push_back(address);
  const auto entry = names.find(address);
  if (entry == names.end()) return std::nullopt;
  return entry->second;
}

net::SocketHandle ConnectTo(net::SocketApi& api, std::uint16_t port) {
  StartNetwork();
  const net::SocketHandle s = api.Socket(net::kAfInet, net::kSockStream, 0);
  if (s == net::kInvalidSocket) return s;
  net::SockAddrIn address;
  address.sin_family = net::kAfInet;
  address.sin_port = api.Htons(port);
  address.sin_addr = Loopback();
  if (api.ConnectWithin(s, address, sizeof address, 10000) != 0) {
    api.CloseSocket(s);
    return net::kInvalidSocket;
  }
  return s;
}

LoopbackPeer::Script Answer(std::string reply) {
  return [reply = std::move(reply)](PeerConnection& c) {
    c.ReadRequest();
    c.Send(reply);
    c.ShutdownWrite();
    c.ReadToEnd();
  };
}

}  // namespace testnet
